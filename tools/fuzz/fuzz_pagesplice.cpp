// A stored page's head (character set and title) and the body splice that saves an edited notes
// page into it. The input is a stored page; when it holds a NUL byte, what follows is the edited
// page. The page shown by the browser is fuzz_htmlpage, over the same inputs.
#include "HtmlBodySplice.h"
#include "HtmlPageHead.h"

#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    const QByteArray input = fuzzBytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray page = nul < 0 ? input : input.left(nul);
    const QString edited = nul < 0 ? QStringLiteral("<body>edited \u00E9\u4E2D</body>") : QString::fromUtf8(input.mid(nul + 1));

    const HtmlPageHead head(page);
    if (!head.codec() || head.headLength(page) > page.size())
        std::abort();
    (void)head.title();
    if (head.charsetOffset() >= 0 && page.mid(head.charsetOffset(), head.declaredCharset().size()) != head.declaredCharset())
        std::abort();

    QByteArray out;
    qsizetype begin = 0, end = 0;
    const HtmlBodySplice::Result r = HtmlBodySplice::splice(page, edited, &out);
    if (r == HtmlBodySplice::kOK) {
        if (!HtmlBodySplice::locate(page, &begin, &end) || begin > end)
            std::abort();
        // Everything after the body is kept byte for byte; so is everything before it, but
        // for a rewritten declaration of a set Qt does not know.
        if (!out.endsWith(page.mid(end)))
            std::abort();
        if (head.isDeclaredKnown() || head.charsetOffset() < 0) {
            if (!out.startsWith(page.left(begin)))
                std::abort();
        }
    } else if (!out.isEmpty()) {
        std::abort();
    }
    return 0;
}
