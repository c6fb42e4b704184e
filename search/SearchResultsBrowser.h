#pragma once
#include <QTextBrowser>

// The results browser: shows a results page and hands every clicked link to the palette as
// its encoded text; it never follows a link itself. Pictures not registered in the document
// are looked up by name among the program's pictures.
class SearchResultsBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit SearchResultsBrowser(QWidget* parent = nullptr);
    ~SearchResultsBrowser() override;

    QVariant loadResource(int type, const QUrl& name) override;

signals:
    void linkClicked(const QString& link);

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
};
