#pragma once
#include "LayoutBackstop.h"

#include <QObject>

#include <functional>

// Rich text from content that a widget shows outside a page view (a reference bubble, the pane's
// heading, a results page): it is given to the widget only once the layout worker has laid it
// out as the widget lays it out (LayoutBackstop::requestLayout), so the widget's document never
// holds what was not tried. Until the verdict comes the widget shows the plain text; then the
// rich text when it passed, else the plain text stays, under the notice where the widget has
// room for one. A verdict kept from before answers at once.
class TriedRichText : public QObject
{
    Q_OBJECT
public:
    // Puts markup into the widget's document: the rich text as written (asWritten), or a plain form.
    using Put = std::function<void(const QString& html, bool asWritten)>;
    TriedRichText(QObject* parent, Put put);
    ~TriedRichText() override;

    // Tries trial.html (exactly as the engine is to get it) and puts it as above; what was asked
    // for before is no longer wanted.
    void show(const LayoutBackstop::Trial& trial, const LayoutBackstop::Resources& resources, bool notice);
    // What is shown stays, and a verdict still to come is not wanted.
    void cancel();
    bool pending() const { return m_id != 0; }

    // The plain form of markup: its text in bounded paragraphs, under the notice when given.
    static QString plainMarkup(const QString& html, bool notice);

signals:
    void settled(bool asWritten);

private:
    void put(bool asWritten);

    Put m_put;
    QString m_html;
    bool m_notice = false;
    quint64 m_id = 0;
};
