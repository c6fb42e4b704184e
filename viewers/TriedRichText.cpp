/*
 * Unless a verdict is at hand, puts plain text up first, waits for the trial layout and swaps in
 * the rich text if the verdict allows it. m_id holds the request being waited for, 0 when there is
 * none, and show cancels an earlier one before it starts its own.
 */
#include "TriedRichText.h"

TriedRichText::TriedRichText(QObject* parent, Put put)
    : QObject(parent)
    , m_put(std::move(put))
{
}

TriedRichText::~TriedRichText()
{
    cancel();
}

QString TriedRichText::plainMarkup(const QString& html, bool notice)
{
    return LayoutBackstop::plainPage(LayoutBackstop::plainText(html), QString(),
                                     notice ? LayoutBackstop::plainNotice() : QString());
}

void TriedRichText::show(const LayoutBackstop::Trial& trial, const LayoutBackstop::Resources& resources, bool notice)
{
    cancel();
    m_html = trial.html;
    m_notice = notice;
    LayoutBackstop::Report report;
    const LayoutBackstop::Verdict verdict = LayoutBackstop::requestLayout(trial, resources, &report);
    if (verdict != LayoutBackstop::kPending) {
        put(LayoutBackstop::shownAsWritten(verdict));
        return;
    }
    m_id = report.id;
    m_put(plainMarkup(m_html, false), false);
    const quint64 id = m_id;
    LayoutBackstop::whenDecided(id, this, [this, id](LayoutBackstop::Verdict verdict, const LayoutBackstop::Report&) {
        // A verdict for a request since replaced or cancelled finds another m_id and is dropped.
        if (id != m_id)
            return;
        // Cleared first, so pending() is already false in the put callback and in slots on
        // settled.
        m_id = 0;
        put(LayoutBackstop::shownAsWritten(verdict));
    });
}

void TriedRichText::cancel()
{
    if (m_id)
        LayoutBackstop::abandon(m_id);
    m_id = 0;
}

void TriedRichText::put(bool asWritten)
{
    m_put(asWritten ? m_html : plainMarkup(m_html, m_notice), asWritten);
    // The markup is the widget's now; a later show brings its own.
    m_html.clear();
    emit settled(asWritten);
}
