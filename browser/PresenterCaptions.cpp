/*
 * Derives the heading and the tile captions from the metadata of the tiles, and switches the
 * caption strips on and off. UpdateViewerCaptions composes both once tiles have been made;
 * setHeading keeps the text the heading widget reports as shown, and getHeading hands that text to
 * snapshots. An edit by the user goes the other way, from the widget into the kept text and the
 * current history entry.
 */
#include "CPresenter.h"

#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "HeadingRules.h"
#include "HeadingTextEdit.h"
#include "VeskViewer.h"
#include "XMP_Metadata.h"

// The heading above the tiles and the caption strip of each tile.

namespace {
// A tile without metadata gives an empty code, so the list composed from it still has one entry
// per tile.
QString tileTaxonCode(const VeskViewer* viewer)
{
    const XMP_Metadata* md = viewer->getMetadata();
    return md ? md->getPropertyValue(QStringLiteral("asset"), QStringLiteral("taxon")) : QString();
}
} // namespace

void CPresenter::UpdateViewerCaptions()
{
    QList<HeadingRules::Tile> tiles;
    for (const VeskViewer* viewer : std::as_const(m_viewers))
        tiles.append({tileTaxonCode(viewer), viewer->getMetadata()});
    QString language = QStringLiteral("en");
    int behaviour = 0;
    if (m_settingsManager) {
        language = m_settingsManager->GetSetting(objectName(), QStringLiteral("Language"), language);
        behaviour = m_settingsManager->GetSettingInt(QStringLiteral("Presenter"), QStringLiteral("TaxonNameBehaviour"), 0);
    }
    const HeadingRules::Heading heading = HeadingRules::compose(tiles, m_taxon, language, behaviour, m_layoutTemplate);
    setHeading(heading.text);

    // Field list and template are chosen as a pair: by default one field goes with a template
    // holding %1, two fields with one holding %1 and %2.
    const QString fields = heading.bSpeciesPage
                               ? m_mapViewerBaseSettings.GetSetting(QStringLiteral("CaptionFieldsAllSameTaxon"),
                                                                    QStringLiteral("dc:description"))
                               : m_mapViewerBaseSettings.GetSetting(QStringLiteral("CaptionFields"),
                                                                    QStringLiteral("dc:title,dc:description"));
    const QString captionTemplate =
        heading.bSpeciesPage
            ? m_mapViewerBaseSettings.GetSetting(QStringLiteral("CaptionTemplateAllSameTaxon"), QStringLiteral("%1"))
            : m_mapViewerBaseSettings.GetSetting(QStringLiteral("CaptionTemplate"), QStringLiteral("%1 - %2"));
    // A tile without metadata keeps the caption it has.
    for (VeskViewer* viewer : std::as_const(m_viewers))
        if (const XMP_Metadata* md = viewer->getMetadata())
            viewer->setCaption(HeadingRules::caption(*md, fields, captionTemplate, language));
}

void CPresenter::setViewerCaptionsVisible(bool bVisible)
{
    if (m_bCaptionsVisible == bVisible)
        return;
    qWarning("CPresenter::setViewerCaptionsVisible : %d", int(bVisible));
    const bool bThumbnails = m_layoutTemplate == 'thum';
    if (bThumbnails)
        HideAllViewers();
    m_bCaptionsVisible = bVisible;
    // Hiding leaves out the non-visual tiles, whose captions stay on as LoadViewer set them;
    // showing reaches every tile.
    for (VeskViewer* v : std::as_const(m_viewers))
        if (bVisible || !isNonVisualViewer(v))
            v->setCaptionVisible(bVisible);
    ArrangeViewerLayout();
    if (bThumbnails)
        ShowAllViewers();
    // setLayoutTemplate reads this key back from the template settings the next time it loads
    // them.
    m_mapTemplateSettings.SetSettingBool(QStringLiteral("CaptionsVisible"), m_bCaptionsVisible);
    SaveTemplateSettings();
}

void CPresenter::HideViewerCaptions(bool bHide)
{
    setViewerCaptionsVisible(!bHide);
}

void CPresenter::setHeading(const QString& text)
{
    if (!m_heading)
        return;
    // Always rich text: an edited title is stored escaped and may hold no tag at all. What is
    // kept is what is shown, so a snapshot taken of the view carries the bounded title.
    m_headingText = m_heading->showHeading(text);
}

QString CPresenter::getHeading() const
{
    return m_heading ? m_headingText : QString();
}

void CPresenter::OnHeadingEdited()
{
    if (!m_heading)
        return;
    // What the user typed is plain text; kept as such, escaped when it is shown as rich text.
    const QString text = m_heading->toPlainText().trimmed();
    qWarning("CPresenter::OnHeadingEdited %s", qPrintable(text));
    m_headingText = text.toHtmlEscaped();
    m_history.setCurrentTitle(m_headingText);
}
