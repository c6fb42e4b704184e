#pragma once
#include <QTextBrowser>

class TriedRichText;

// The results browser: shows a results page and hands every clicked link to the palette as
// its encoded text; it never follows a link itself. Pictures not registered in the document
// are looked up by name among the program's pictures. A page is tried in the layout worker as
// the browser lays it out, at the narrowest width it wraps at, and shown as plain text until it
// has passed (TriedRichText).
class SearchResultsBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit SearchResultsBrowser(QWidget* parent = nullptr);
    ~SearchResultsBrowser() override;

    QVariant loadResource(int type, const QUrl& name) override;
    // Shows a results page (its pictures registered in the document first), bounded.
    void showResults(const QString& html);
    // Its page is still being tried.
    bool pending() const;

signals:
    void linkClicked(const QString& link);

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

private:
    TriedRichText* m_tried;
};
