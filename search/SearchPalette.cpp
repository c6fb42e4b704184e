/*
 * Builds the search panel's widgets and answers the user's actions on them. The constructor
 * creates the widgets, gives them their texts and connects the search controls; the scope boxes
 * and the two option boxes are wired later, in Initialise. Ticking a scope box just marks indexes
 * as enabled, while the option and sort handlers act on the results already held. The settings
 * manager arrives through a setter after construction, so the handlers that use it check for null
 * first.
 */
#include "SearchPalette.h"

#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "SearchIndexDefinitions.h"
#include "SearchResultsBrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The icon picks its pixmap by state: unchecked has one for rest and one for the active mode,
// checked uses the same one for both.
QIcon iconSet(const QString& offNormal, const QString& offActive, const QString& on)
{
    QIcon icon;
    icon.addPixmap(CommonUtils::getPixmap(offNormal), QIcon::Normal, QIcon::Off);
    icon.addPixmap(CommonUtils::getPixmap(offActive), QIcon::Active, QIcon::Off);
    icon.addPixmap(CommonUtils::getPixmap(on), QIcon::Normal, QIcon::On);
    icon.addPixmap(CommonUtils::getPixmap(on), QIcon::Active, QIcon::On);
    return icon;
}

} // namespace

SearchPalette::SearchPalette(QWidget* parent, const QString& name)
    : QFrame(parent)
{
    setObjectName(name);
    // Must come first: languageChange() and the connections below use the widgets through their
    // pointers. Called from the constructor, languageChange() runs this class's version even if a
    // subclass overrides it.
    buildWidgets();
    languageChange();

    connect(m_btnSearch, &QToolButton::clicked, this, &SearchPalette::GoSearch);
    connect(m_editSearch, &QLineEdit::returnPressed, this, &SearchPalette::GoSearch);
    connect(m_btnAdvanced, &QToolButton::clicked, this, &SearchPalette::ToggleAdvanced);
    // activated comes from the user's choice and not from setCurrentIndex, so restoring the saved
    // order in Initialise starts no sort. The lambda lets bShow take its default, which a direct
    // connection to the slot would not.
    connect(m_comboSortOrder, qOverload<int>(&QComboBox::activated), this, [this](int item) { OnSortOrderChanged(item); });
    connect(m_resultsBrowser, &SearchResultsBrowser::linkClicked, this, &SearchPalette::OnSearchLinkClicked);
}

// Every widget gets a Qt parent, which deletes it, so the raw member pointers own nothing. The
// controls in the first box are placed by hand in that box's coordinates, and the box has a fixed
// height to match.
void SearchPalette::buildWidgets()
{
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("SearchPaletteLayout"));
    outer->setContentsMargins(5, 5, 5, 5);
    outer->setSpacing(4);
    m_layout = new QVBoxLayout;
    m_layout->setObjectName(QStringLiteral("m_layout1"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    outer->addLayout(m_layout);
    auto* boxes = new QVBoxLayout;
    boxes->setObjectName(QStringLiteral("m_layout2"));
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setSpacing(4);

    m_groupBox1 = new QGroupBox(this);
    m_groupBox1->setObjectName(QStringLiteral("m_groupBox1"));
    m_groupBox1->setFlat(true);
    // The rule finds the box by its object name, so the two must change together.
    m_groupBox1->setStyleSheet(QStringLiteral("QGroupBox#m_groupBox1 { border: 0px; margin: 0px; }"));
    m_groupBox1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_groupBox1->setFixedHeight(46);

    m_editSearch = new QLineEdit(m_groupBox1);
    m_editSearch->setObjectName(QStringLiteral("m_editSearch"));
    m_editSearch->setGeometry(4, 4, 240, 21);
    m_editSearch->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_btnSearch = new QToolButton(m_groupBox1);
    m_btnSearch->setObjectName(QStringLiteral("m_btnSearch"));
    m_btnSearch->setIcon(iconSet(QStringLiteral("Search_18U.png"), QStringLiteral("Search_18R.png"), QStringLiteral("Search_18D.png")));
    m_btnSearch->setAutoRaise(true);
    m_btnSearch->setMaximumSize(18, 18);
    m_btnSearch->setIconSize(QSize(18, 18));
    // QRect::right() is the last pixel inside, 4 + 240 - 1 = 243, so adding 1 and 5 puts the
    // button at x = 249, five pixels clear of the field.
    m_btnSearch->setGeometry(m_editSearch->geometry().right() + 1 + 5, m_editSearch->y() + 2, 18, 18);

    m_btnAdvanced = new QToolButton(m_groupBox1);
    m_btnAdvanced->setObjectName(QStringLiteral("m_btnAdvanced"));
    m_btnAdvanced->setGeometry(2, 27, 16, 16);
    m_btnAdvanced->setIcon(iconSet(QStringLiteral("Arrow16U.png"), QStringLiteral("Arrow16U.png"), QStringLiteral("Arrow16D.png")));
    m_btnAdvanced->setAutoRaise(true);
    m_btnAdvanced->setCheckable(true);
    // Stays hidden here, yet ToggleAdvanced and Initialise keep its checked state in step with the
    // boxes.
    m_btnAdvanced->hide();

    // A label has no click signal; mousePressEvent tests this geometry to make it work as a link.
    m_label3 = new QLabel(m_groupBox1);
    m_label3->setObjectName(QStringLiteral("m_label3"));
    m_label3->setGeometry(4, 30, 110, 14);
    QPalette blue = m_label3->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_label3->setPalette(blue);
    m_label3->setCursor(Qt::PointingHandCursor);
    m_label3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_groupBox2 = new QGroupBox(this);
    m_groupBox2->setObjectName(QStringLiteral("m_groupBox2"));
    m_groupBox2->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_groupBox2->setMinimumWidth(460);
    m_groupBox2->setFixedHeight(44);
    m_groupBox2->hide();
    // Not shown itself, but its position (10, 20) is the origin from which Initialise lays out the
    // scope boxes.
    m_cbLocation = new QCheckBox(m_groupBox2);
    m_cbLocation->setObjectName(QStringLiteral("m_cbLocation"));
    m_cbLocation->setGeometry(10, 20, 220, 16);
    m_cbLocation->hide();

    // The options are laid out, not placed: their texts take the room they need at any font.
    m_groupBox3 = new QGroupBox(this);
    m_groupBox3->setObjectName(QStringLiteral("m_groupBox3"));
    m_groupBox3->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_groupBox3->hide();
    auto* options = new QGridLayout(m_groupBox3);
    options->setContentsMargins(10, 4, 10, 6);
    options->setVerticalSpacing(4);
    m_cbShowThumbnails = new QCheckBox(m_groupBox3);
    m_cbShowThumbnails->setObjectName(QStringLiteral("m_cbShowThumbnails"));
    m_cbFindInDocument = new QCheckBox(m_groupBox3);
    m_cbFindInDocument->setObjectName(QStringLiteral("m_cbFindInDocument"));
    m_labelSortResultsBy = new QLabel(m_groupBox3);
    m_labelSortResultsBy->setObjectName(QStringLiteral("m_labelSortResultsBy"));
    m_comboSortOrder = new QComboBox(m_groupBox3);
    m_comboSortOrder->setObjectName(QStringLiteral("m_comboSortOrder"));
    m_comboSortOrder->setEditable(false);
    m_comboSortOrder->setMinimumWidth(220);
    // One option a row: side by side they would not fit the dock's 500 pixels at 11 points.
    options->addWidget(m_cbShowThumbnails, 0, 0);
    options->addWidget(m_cbFindInDocument, 1, 0);
    options->addWidget(m_labelSortResultsBy, 2, 0);
    // The alignment keeps the combo box at its own width instead of stretching it across the
    // column.
    options->addWidget(m_comboSortOrder, 3, 0, Qt::AlignLeft);

    boxes->addWidget(m_groupBox1);
    boxes->addWidget(m_groupBox2);
    boxes->addWidget(m_groupBox3);
    m_layout->addLayout(boxes);

    m_resultsBrowser = new SearchResultsBrowser(this);
    m_layout->addWidget(m_resultsBrowser);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("m_statusBar"));
    m_statusBar->setSizeGripEnabled(false);
    m_layout->addWidget(m_statusBar);
}

SearchPalette::~SearchPalette()
{
    // The worker thread uses the indexes through plain pointers, so it must have ended before the
    // list below frees them.
    stopLoading();
    qDebug("SearchPalette::~SearchPalette 2");
    m_listIndexes.clear();
    qDebug("SearchPalette::~SearchPalette 1");
    m_listIndexDefinitions.clear();
    qDebug("SearchPalette::~SearchPalette 0");
}

// Sets the translatable texts. The names of the scope boxes and of the sort orders come from the
// settings and are set in Initialise.
void SearchPalette::languageChange()
{
    setWindowTitle(tr("Search"));
    m_groupBox1->setTitle(QString());
    m_btnSearch->setText(QString());
    m_btnAdvanced->setText(QString());
    m_label3->setText(tr("<u>Settings</u>"));
    m_groupBox2->setTitle(tr("Scope"));
    m_cbLocation->setText(tr("HNX Text"));
    m_groupBox3->setTitle(tr("Options"));
    m_cbShowThumbnails->setText(tr("Show Thumbnails in Results"));
    m_cbFindInDocument->setText(tr("Find Search Term in Document"));
    m_labelSortResultsBy->setText(tr("Sort Results by:"));
}

// With ms at 0 the text stays until another message replaces it or it is cleared.
void SearchPalette::ShowStatus(const QString& text, int ms)
{
    if (m_statusBar)
        m_statusBar->showMessage(text, ms);
}

void SearchPalette::mousePressEvent(QMouseEvent* e)
{
    // The event is in the palette's coordinates and the label's geometry in its box's. With the
    // box at (5, 5), a press at (20, 40) becomes (15, 35), inside the label's first area of x 4 to
    // 113 and y 30 to 43.
    const QPoint inBox = e->position().toPoint() - m_groupBox1->pos();
    if (m_label3->geometry().contains(inBox))
        ToggleAdvanced();
    QFrame::mousePressEvent(e);
}

void SearchPalette::ToggleAdvanced()
{
    // Asks whether the box would show if the palette did. isVisible() would be false in a closed
    // dock, and the toggle would then open the boxes whatever their state.
    const bool show = !m_groupBox2->isVisibleTo(this);
    m_groupBox2->setVisible(show);
    m_groupBox3->setVisible(show);
    if (m_settingsManager)
        m_settingsManager->SetSettingBool(QStringLiteral("Search"), QStringLiteral("Advanced"), show);
    // setChecked() does not emit clicked, so this does not call the method again.
    m_btnAdvanced->setChecked(show);
}

// Works out the flag of every index afresh from the boxes, so the argument is not needed and
// InitIndexes can call it directly. Box and index meet by id; an index without a box is disabled,
// and of two boxes with the same name the last counts.
void SearchPalette::OnIndexCheckboxToggled(bool)
{
    for (const auto& index : m_listIndexes) {
        QCheckBox* box = nullptr;
        for (QCheckBox* b : std::as_const(m_scopeBoxes))
            if (b->objectName() == index->m_id)
                box = b;
        index->m_bEnabled = box && box->isChecked();
    }
}

void SearchPalette::OnShowThumbnailsToggled(bool)
{
    // Draws the same page again, so the user keeps their place in the results.
    DisplaySearchResults(m_nCurrentPage);
}

// Sends the signal in both cases: with the search text and terms when the box is ticked and there
// are results, otherwise with empty ones.
void SearchPalette::OnFindInDocumentToggled(bool)
{
    if (m_cbFindInDocument->isChecked() && !m_listResults.isEmpty())
        emit searchCompleted(m_strSearchText, m_listSearchTerms);
    else
        emit searchCompleted(QString(), QStringList());
}

void SearchPalette::OnFullTextIndexMessage(const QString& text)
{
    ShowStatus(QStringLiteral(" ") + text);
}

void SearchPalette::OnSortOrderChanged(int item, bool bShow)
{
    if (!m_settingsManager)
        return;
    SettingsMap option;
    // Rows count from 0 and settings keys from 1, so row 0 reads key "1". Initialise fills the
    // combo box from this same section in key order, which keeps the two matched.
    if (!m_settingsManager->GetSettingsMap(QStringLiteral("SearchResultsOrderOptions"), QString::number(item + 1), &option))
        return;
    SortSearchResults(option.GetSettingOSType(QStringLiteral("id"), 0));
    // A new order changes what each page holds, so the display returns to the first page; with
    // bShow false the results are sorted and not drawn.
    if (bShow)
        DisplaySearchResults(0);
}
