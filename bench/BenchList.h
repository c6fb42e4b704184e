#pragma once
// The benchmark list: one class, 100 genera of 199 species each, 20,001 taxa.
#include "NavListFile.h"

#include <QDomDocument>
#include <QString>

// bNotesAndOpen adds a note to every tenth taxon and opens the class, as user lists have.
inline bool writeBenchmarkList(const QString& path, bool bNotesAndOpen)
{
    QDomDocument doc;
    QDomElement root = NavListFile::createRoot(doc);
    QDomElement head = doc.createElement(QStringLiteral("head"));
    QDomElement title = doc.createElement(QStringLiteral("title"));
    title.appendChild(doc.createTextNode(QStringLiteral("Benchmark list")));
    head.appendChild(title);
    root.appendChild(head);
    QDomElement tlist = doc.createElement(QStringLiteral("tlist"));
    root.appendChild(tlist);
    int n = 0;
    auto taxon = [&](QDomElement& parent, const QString& name, const QString& p) {
        QDomElement e = doc.createElement(QStringLiteral("taxon"));
        e.setAttribute(QStringLiteral("title"), name);
        e.setAttribute(QStringLiteral("path"), p);
        e.setAttribute(QStringLiteral("order"), QString::asprintf("%06d", n));
        if (bNotesAndOpen && n % 10 == 0)
            e.setAttribute(QStringLiteral("notes"), QStringLiteral("Seen on the coast in spring"));
        ++n;
        parent.appendChild(e);
        return e;
    };
    QDomElement cls = taxon(tlist, QStringLiteral("Aves"), QStringLiteral("Aves"));
    if (bNotesAndOpen)
        cls.setAttribute(QStringLiteral("open"), QStringLiteral("1"));
    for (int g = 0; g < 100; ++g) {
        const QString genus = QStringLiteral("Genus%1").arg(g, 3, 10, QLatin1Char('0'));
        QDomElement ge = taxon(cls, genus, QStringLiteral("Aves/") + genus);
        for (int s = 0; s < 199; ++s)
            taxon(ge, QStringLiteral("%1 species%2").arg(genus).arg(s, 3, 10, QLatin1Char('0')),
                  QStringLiteral("Aves/%1/%2").arg(genus).arg(s, 3, 10, QLatin1Char('0')));
    }
    return NavListFile::write(path, doc);
}
