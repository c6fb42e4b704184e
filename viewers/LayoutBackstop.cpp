#include "LayoutBackstop.h"

#include "ConfinedRichText.h"
#include "HtmlEntities.h"
#include "WorkerPictures.h"
#include "WorkerProcess.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <deque>
#include <memory>
#include <utility>
#include <unistd.h>

namespace LayoutBackstop {

namespace {

// Messages, each a QDataStream led by its kind.
constexpr quint8 kReady = 'Y';    // worker: started
constexpr quint8 kTrial = 'T';    // caller: a trial
constexpr quint8 kResource = 'R'; // worker: a resource the page names
constexpr quint8 kAnswer = 'A';   // caller: that resource
constexpr quint8 kDone = 'D';     // worker: laid out
constexpr quint8 kStretch = 'S';  // worker: a stretch of the layout ended, the next begins
constexpr quint8 kPictureFile = 'F'; // caller: a picture to read the size of, its file passed or its bytes

// What one look at the worker's messages may take of the window.
constexpr qint64 kSliceMs = 10;
// Verdicts kept before the oldest are forgotten.
constexpr int kMaxVerdicts = 4096;

using detail::Request;

struct Backstop
{
    WorkerProcess worker;
    bool ready = false;
    bool enabled = true;
    QElapsedTimer failed; // since the last start that failed; invalid when none did
    QElapsedTimer started; // since the worker running was started
    int loadAllowanceMs = 0;
    int processorAllowanceMs = 0;
    QString program;
    // With the height the worker told, which a print lays out to.
    QHash<QByteArray, QPair<Verdict, double>> verdicts;
    // Pages that ended a worker: plain for the session, never tried again.
    QSet<QByteArray> ended;
    // Requests in turn, and the one the worker has.
    std::deque<std::unique_ptr<Request>> queue;
    std::unique_ptr<Request> current;
    bool pictureLast = false; // the kind that had the last turn gives the next to the other
    // The channel watched while a request is under way or waits for a worker that starts, and
    // looked at again when its time may be up, whether the worker says anything or not.
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer; // while what was sent is not all taken
    std::unique_ptr<QTimer> due;
    // Verdicts of trials the caller has not asked for yet.
    QHash<quint64, Report> decided;
};

Backstop& backstop()
{
    static Backstop b;
    return b;
}

QString workerProgram()
{
    Backstop& b = backstop();
    if (!b.program.isEmpty())
        return b.program;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kWorkerName);
}

void failedToStart(const QString& why)
{
    Backstop& b = backstop();
    b.failed.start();
    qWarning("LayoutBackstop : the layout worker cannot start [%s] %s; pages are shown as plain text, and it is started again in %d ms",
             qUtf8Printable(workerProgram()), qUtf8Printable(why), kRestartMs);
}

bool start()
{
    Backstop& b = backstop();
    if (!b.enabled)
        return false;
    if (b.worker.isRunning())
        return true;
    b.ready = false;
    if (b.failed.isValid()) {
        if (b.failed.elapsed() < kRestartMs)
            return false;
        qWarning("LayoutBackstop : starting the layout worker again");
    }
    const QString program = workerProgram();
    QString why;
    if (!QFileInfo(program).isExecutable())
        why = QStringLiteral("not found");
    else if (b.worker.start(program, &why)) {
        b.started.start();
        return true;
    }
    failedToStart(why);
    return false;
}

// Whether the worker has said it is ready, as far as its messages have come.
bool ready()
{
    Backstop& b = backstop();
    if (b.ready)
        return true;
    QByteArray message;
    const WorkerProcess::Result r = b.worker.receive(&message);
    if (r == WorkerProcess::kOK && message.size() == 1 && quint8(message.at(0)) == kReady) {
        b.ready = true;
        b.failed.invalidate();
        return true;
    }
    if (r != WorkerProcess::kTimeout) {
        b.worker.kill();
        failedToStart(QStringLiteral("it ended as it started"));
    }
    return false;
}

void pump();

void unwatch()
{
    Backstop& b = backstop();
    // Perhaps from its own signal: it goes once that has returned.
    for (std::unique_ptr<QSocketNotifier>* n : {&b.reader, &b.writer})
        if (*n) {
            (*n)->setEnabled(false);
            n->release()->deleteLater();
        }
    if (b.due)
        b.due->stop();
}

// The channel is watched for messages, and looked at again in ms at the latest.
void watch(int ms)
{
    Backstop& b = backstop();
    if (!QCoreApplication::instance())
        return;
    const int fd = b.worker.channel();
    const auto notifier = [fd](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type, bool on) {
        if (on && (!n || n->socket() != fd)) {
            n = std::make_unique<QSocketNotifier>(fd, type);
            QObject::connect(n.get(), &QSocketNotifier::activated, [] { pump(); });
        }
        if (n)
            n->setEnabled(on && n->socket() == fd);
    };
    notifier(b.reader, QSocketNotifier::Read, fd >= 0);
    notifier(b.writer, QSocketNotifier::Write, fd >= 0 && b.worker.sending());
    if (!b.due) {
        b.due = std::make_unique<QTimer>();
        b.due->setSingleShot(true);
        QObject::connect(b.due.get(), &QTimer::timeout, [] { pump(); });
    }
    b.due->start(ms + 1);
}

// Ended: the next one starts now, so that it is ready by the next request.
void restartWorker()
{
    Backstop& b = backstop();
    b.worker.kill();
    b.ready = false;
    unwatch();
    start();
}

// A worker started (now, when none runs) but not yet ready: what waits for it is sent once it
// says so, or, past a quarter of the wall cap, answered without it.
bool starting()
{
    Backstop& b = backstop();
    if (!start() || ready() || !b.worker.isRunning())
        return false;
    const qint64 left = (kWallCapMs + b.loadAllowanceMs) / 4 - b.started.elapsed();
    if (left <= 0)
        return false;
    watch(int(left));
    return true;
}

// The requests that wait are sent in turn while the channel is free.
void next()
{
    Backstop& b = backstop();
    while (!b.current) {
        // A page's pictures are not held back by a stream of trials, nor its trials by a stream
        // of pictures.
        auto it = std::find_if(b.queue.begin(), b.queue.end(), [&](const auto& q) { return q->picture != b.pictureLast; });
        if (it == b.queue.end())
            it = b.queue.begin();
        if (it == b.queue.end()) {
            unwatch();
            return;
        }
        if (!(*it)->wanted()) {
            b.queue.erase(it);
            continue;
        }
        if (starting())
            return;
        std::unique_ptr<Request> q = std::move(*it);
        b.queue.erase(it);
        if (!start() || !ready()) {
            q->end(detail::kNoWorker);
            continue;
        }
        q->clock.start();
        q->cpuStart = b.worker.cpuTimeMs();
        // Should the worker not end what costs too much, the system does.
        b.worker.limitProcessorTime(q->allowance + q->deadline);
        // What the channel does not take at once goes as the worker reads it, from the event loop;
        // a worker that does not read is ended by the wall cap.
        if (b.worker.send(q->message, q->fd ? *q->fd : -1) == WorkerProcess::kClosed) {
            // It ended since the last request, not on this one: it goes first to the next worker.
            restartWorker();
            b.queue.push_front(std::move(q));
            continue;
        }
        q->fd.reset();
        b.pictureLast = q->picture;
        b.current = std::move(q);
        watch(b.current->left());
    }
}

// Reads what the worker has said of the request it has, for a slice at most; at its end the
// request is decided, the worker ended when it was not answered, and the next request goes.
void pump()
{
    Backstop& b = backstop();
    // A channel that broke is found by what reads it next.
    b.worker.flush();
    if (!b.current)
        return next(); // a worker that was starting may be ready now
    Request& q = *b.current;
    QElapsedTimer slice;
    slice.start();
    detail::Outcome ending = detail::kMore;
    while (ending == detail::kMore) {
        // Messages are taken for a slice at a time: a worker that never stops talking never
        // holds the window.
        if (slice.elapsed() >= kSliceMs) {
            q.waited += slice.elapsed();
            // What was read already is taken up again from the event loop: by a timer, as a posted
            // call would go before the window's timers.
            QTimer::singleShot(1, [] { pump(); });
            return;
        }
        QByteArray message;
        const WorkerProcess::Result got = b.worker.receive(&message);
        if (got == WorkerProcess::kTimeout && q.left() > 0) {
            q.waited += slice.elapsed();
            return watch(q.left());
        }
        QDataStream in(message);
        quint8 kind = 0;
        quint64 said = 0;
        in >> kind >> said;
        // Every moment counts: a worker that keeps talking past the wall cap is ended as one that
        // says nothing.
        if (got == WorkerProcess::kClosed)
            ending = detail::kEnded;
        else if (got == WorkerProcess::kTimeout || q.clock.elapsed() >= q.wallCap)
            ending = detail::kAtTime;
        else
            ending = in.status() == QDataStream::Ok && said == q.id ? q.take(kind, in, message) : detail::kLied;
    }
    q.waited += slice.elapsed();
    const std::unique_ptr<Request> ended = std::move(b.current);
    ended->end(ending);
    if (ending != detail::kAnswered)
        restartWorker();
    next();
}

QByteArray answer(quint64 id, int type, const QVariant& v)
{
    QSizeF size;
    QString text;
    if (type == QTextDocument::ImageResource && v.canConvert<PictureFile>()) {
        const PictureFile file = v.value<PictureFile>();
        return WorkerProcess::message(kPictureFile, id, bool(file.fd && *file.fd >= 0), file.bytes);
    }
    if (type == QTextDocument::ImageResource) {
        if (v.userType() == QMetaType::QImage)
            size = v.value<QImage>().deviceIndependentSize();
        else if (v.userType() == QMetaType::QPixmap)
            size = v.value<QPixmap>().deviceIndependentSize();
        else if (v.userType() == QMetaType::QSize)
            size = QSizeF(v.toSize());
        else if (v.userType() == QMetaType::QSizeF)
            size = v.toSizeF();
    } else if (v.userType() == QMetaType::QByteArray) {
        text = QString::fromUtf8(v.toByteArray());
    } else {
        text = v.toString();
    }
    return WorkerProcess::message(kAnswer, id, size, text);
}

Report& last()
{
    static Report r;
    return r;
}

Verdict finish(Report* report, const Report& r)
{
    last() = r;
    if (report)
        *report = r;
    return r.verdict;
}

// A trial with the worker: its stretches and what it asks for, to its verdict.
struct TrialRequest : Request
{
    QByteArray key;
    Resources resources;
    Report r;
    qint64 told = 0; // the worker's own account of its stretches, summed
    bool answerEarly = false;
    bool claimed = true; // its caller still wants the verdict (not abandoned)
    const char* lie = "answered what it was not asked";
    // Told when its verdict, or its first part, is there.
    QPointer<QObject> context;
    std::function<void()> onSettled;

    bool wanted() const override { return claimed; }

    void notify()
    {
        if (context && onSettled)
            QMetaObject::invokeMethod(context, std::exchange(onSettled, {}), Qt::QueuedConnection);
    }

    detail::Outcome take(quint8 kind, QDataStream& in, const QByteArray&) override
    {
        Backstop& b = backstop();
        if (kind == kStretch || kind == kDone) {
            // Its length as the worker measured it: read late, it may have ended a while ago.
            qint64 ms = 0;
            double height = 0;
            in >> ms;
            if (kind == kDone)
                in >> height;
            if (in.status() != QDataStream::Ok || ms < 0)
                return detail::kLied;
            r.longestMs = qMax(r.longestMs, ms);
            told += ms;
            const qint64 u = used();
            ++r.stretches;
            // Its account is held against the processor time the system measured: stretches
            // said to be short that took long are a worker not to be believed. Read late, what
            // it has said since is waiting, and is held against it instead; what it has not
            // said yet is the stretch it is in, at most the deadline, or none once it is done.
            const qint64 untold = kind == kDone ? 0 : deadline;
            const bool caughtUp = kind == kDone || !b.worker.hasMore();
            if (cpuStart >= 0 && caughtUp && told + untold < u / 2 - kDeadlineMs / 10) {
                lie = "gave a false account of its time";
                return detail::kLied;
            }
            if (kind == kDone) {
                r.usedMs = u;
                r.verdict = r.longestMs <= deadline && u <= allowance ? kPassed : kTooSlow;
                r.height = height;
                return detail::kAnswered;
            }
            stretchStart = u;
            // Its start is shown as soon as it has passed: waiting to be caught up, a costly rest
            // would end the trial first.
            if (answerEarly && r.stretches == 1) {
                r.answeredEarly = true;
                r.usedMs = stretchStart;
                notify();
            }
            return detail::kMore;
        }
        qint32 type = 0;
        QString name;
        in >> type >> name;
        if (kind != kResource || in.status() != QDataStream::Ok)
            return detail::kLied;
        QElapsedTimer served;
        served.start();
        const QVariant v = resources ? resources(type, QUrl(name)) : QVariant();
        const QByteArray reply = answer(id, type, v);
        const PictureFile file = type == QTextDocument::ImageResource ? v.value<PictureFile>() : PictureFile();
        serving += served.elapsed();
        // Answering took the page past its time: whatever the worker says next comes too late.
        if (left() == 0)
            return detail::kAtTime;
        b.worker.send(reply, file.fd ? *file.fd : -1);
        return detail::kMore;
    }

    void end(detail::Outcome how) override
    {
        Backstop& b = backstop();
        const auto lost = [&](const char* why) {
            qWarning("LayoutBackstop : the layout worker %s [%s]; the page is shown as plain text", why,
                     qUtf8Printable(r.tried.base.toString()));
            r.verdict = kTooSlow;
            r.workerLost = true;
        };
        if (how == detail::kNoWorker) {
            r.verdict = kUnchecked;
        } else if (how == detail::kAtTime) {
            r.killed = true;
            r.usedMs = used();
            r.longestMs = qMax(r.longestMs, r.usedMs - stretchStart);
            r.wallCapped = r.usedMs - stretchStart < deadline && r.usedMs < allowance;
            r.verdict = kTooSlow;
        } else if (how == detail::kEnded) {
            // The page ended it (or something did while it was laid out): it is not tried again.
            lost("ended during a trial");
            b.ended.insert(key);
        } else if (how == detail::kLied) {
            lost(lie);
        }
        r.waitedMs = waited - serving;
        if (how != detail::kNoWorker && !r.wallCapped && !r.workerLost && claimed) {
            if (b.verdicts.size() >= kMaxVerdicts)
                b.verdicts.clear();
            b.verdicts.insert(key, qMakePair(r.verdict, r.height));
        }
        if (r.verdict == kTooSlow && !r.workerLost)
            qWarning("LayoutBackstop : a page did not lay out within %d ms%s [%s]; shown as plain text", deadline,
                     r.wallCapped ? " (the machine's load: tried again next time)" : "", qUtf8Printable(r.tried.base.toString()));
        if (!claimed)
            return;
        // Kept until its caller asks; callers that went without asking leave theirs behind.
        if (b.decided.size() >= 64)
            b.decided.clear();
        b.decided.insert(id, r);
        notify();
    }
};

TrialRequest* trialOf(quint64 id)
{
    Backstop& b = backstop();
    const auto isIt = [id](const std::unique_ptr<Request>& q) { return q && !q->picture && q->id == id; };
    if (isIt(b.current))
        return static_cast<TrialRequest*>(b.current.get());
    const auto it = std::find_if(b.queue.begin(), b.queue.end(), isIt);
    return it == b.queue.end() ? nullptr : static_cast<TrialRequest*>(it->get());
}

} // namespace

namespace detail {

qint64 Request::used() const
{
    // The deadline is the worker's own processor time, so a busy machine does not turn a page
    // plain; the wall cap holds all the same.
    const qint64 cpu = cpuStart < 0 ? -1 : backstop().worker.cpuTimeMs();
    return cpu < 0 ? clock.elapsed() - serving : cpu - cpuStart;
}

int Request::left() const
{
    const qint64 u = used();
    return int(qMax<qint64>(0, std::min({deadline - (u - stretchStart), allowance - u, wallCap - clock.elapsed()})));
}

quint64 nextId()
{
    static quint64 lastId = 0;
    return ++lastId;
}

void enqueue(std::unique_ptr<Request> request)
{
    backstop().queue.push_back(std::move(request));
    next();
}

} // namespace detail

Verdict tryLayout(const Trial& t, const Resources& resources, Report* report)
{
    Report r;
    Verdict v = requestLayout(t, resources, &r);
    takeEventsUntil([&] { return v != kPending || (v = settle(r.id, &r)) != kPending; });
    return finish(report, r);
}

void takeEventsUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 50);
}

Verdict requestLayout(const Trial& trial, const Resources& resources, Report* report)
{
    auto q = std::make_unique<TrialRequest>();
    Report& r = q->r;
    r.tried = trial;
    r.tried.html.clear();
    Backstop& b = backstop();
    if (!b.enabled) {
        r.verdict = kOff;
        return finish(report, r);
    }
    const int firstPart = trial.stepped && trial.firstPart > 0 && trial.firstPart < trial.html.size() ? trial.firstPart : 0;
    const auto request = [&](quint64 id) {
        return WorkerProcess::message(kTrial, id, trial.html, trial.base.toString(), trial.font.toString(), double(trial.width),
                                      qint32(trial.dpi), trial.pageSize, trial.stepped, double(trial.viewHeight), qint32(firstPart));
    };
    q->key = QCryptographicHash::hash(request(0), QCryptographicHash::Sha1);
    const auto known = b.verdicts.constFind(q->key);
    if (known != b.verdicts.constEnd() || b.ended.contains(q->key)) {
        r.verdict = known != b.verdicts.constEnd() ? known->first : kTooSlow;
        r.height = known != b.verdicts.constEnd() ? known->second : 0;
        r.cached = true;
        return finish(report, r);
    }
    r.verdict = kPending;
    q->resources = resources;
    q->answerEarly = firstPart > 0;
    // Each stretch within the deadline, and all of them within the wall cap's worth of processor time.
    q->deadline = deadlineMs();
    q->allowance = trial.stepped ? kWallCapMs + b.processorAllowanceMs : q->deadline;
    q->wallCap = kWallCapMs + b.loadAllowanceMs;
    const quint64 id = r.id = q->id = detail::nextId();
    q->message = request(id);
    detail::enqueue(std::move(q));
    // Sent at once when the channel is free, and answered by events, never within this call; one
    // that finds no worker ready is decided at once.
    if (const TrialRequest* t = trialOf(id))
        return finish(report, t->r);
    return settle(id, report);
}

Verdict settle(quint64 id, Report* report)
{
    Backstop& b = backstop();
    if (const TrialRequest* t = trialOf(id))
        return finish(report, t->r);
    // One this knows nothing of (the worker was replaced meanwhile) was never tried to its end.
    return finish(report, b.decided.take(id));
}

void whenSettled(quint64 id, QObject* context, std::function<void()> f)
{
    if (TrialRequest* t = trialOf(id)) {
        t->context = context;
        t->onSettled = std::move(f);
    } else if (context) {
        QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
    }
}

void whenDecided(quint64 id, QObject* context, std::function<void(Verdict, const Report&)> f)
{
    whenSettled(id, context, [id, context, f = std::move(f)]() mutable {
        Report report;
        const Verdict verdict = settle(id, &report);
        if (verdict == kPending)
            return whenDecided(id, context, std::move(f));
        f(verdict, report);
    });
}

void abandon(quint64 id)
{
    Backstop& b = backstop();
    // Not sent when its turn comes; under way, its resources are no longer asked for.
    if (TrialRequest* t = trialOf(id)) {
        t->claimed = false;
        t->resources = Resources();
        t->onSettled = {};
    }
    b.decided.remove(id);
}

Report lastReport()
{
    return last();
}

void setEnabled(bool enabled)
{
    backstop().enabled = enabled;
    next();
}

bool isEnabled()
{
    return backstop().enabled;
}

void setWorkerProgram(const QString& path)
{
    Backstop& b = backstop();
    b.worker.kill();
    b.ready = false;
    unwatch();
    // What was asked of the last worker is answered without one.
    std::deque<std::unique_ptr<Request>> asked = std::exchange(b.queue, {});
    if (b.current)
        asked.push_front(std::move(b.current));
    for (const auto& q : asked)
        q->end(detail::kNoWorker);
    b.failed.invalidate();
    b.program = path;
    b.verdicts.clear();
    b.ended.clear();
}

void warmUp()
{
    start();
}

bool waitUntilReady(int timeoutMs)
{
    Backstop& b = backstop();
    // Asked for now: no waiting out an earlier failure.
    b.failed.invalidate();
    QElapsedTimer waited;
    waited.start();
    bool ok = false;
    if (start())
        takeEventsUntil([&] { return (ok = ready()) || !b.worker.isRunning() || waited.elapsed() >= timeoutMs; });
    next();
    return ok;
}

qint64 workerPid()
{
    Backstop& b = backstop();
    return b.worker.isRunning() ? qint64(b.worker.pid()) : -1;
}

void setLoadAllowanceMs(int ms)
{
    backstop().loadAllowanceMs = qMax(0, ms);
}

int loadAllowanceMs()
{
    return backstop().loadAllowanceMs;
}

void setProcessorAllowanceMs(int ms)
{
    Backstop& b = backstop();
    b.processorAllowanceMs = qMax(0, ms);
    // What passed with more time is not what passes with less.
    b.verdicts.clear();
}

int deadlineMs()
{
    return kDeadlineMs + backstop().processorAllowanceMs;
}

// ---- Plain text

QString plainNotice()
{
    return QCoreApplication::translate("LayoutBackstop", "This page is shown as plain text: it takes too long to lay out.");
}

QString largeNotice(qint64 bytes)
{
    return QCoreApplication::translate("LayoutBackstop", "This page is larger than %1 MB: only its beginning is shown, as plain text.")
        .arg(bytes >> 20);
}

QString plainCutNotice()
{
    return QCoreApplication::translate("LayoutBackstop", "The rest of the page is left out.");
}

bool isBlockTag(const QString& name)
{
    static const QStringList blocks = {
        QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("br"), QStringLiteral("li"), QStringLiteral("tr"),
        QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
        QStringLiteral("h6"), QStringLiteral("table"), QStringLiteral("ul"), QStringLiteral("ol"),
        QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("hr"), QStringLiteral("dt"),
        QStringLiteral("dd"), QStringLiteral("dl"), QStringLiteral("body"), QStringLiteral("center")};
    return blocks.contains(name);
}

namespace {

// The character reference at html[i] ('&'): its text, and i moved past it; a lone '&' is itself.
QString reference(const QString& html, qsizetype* i)
{
    const qsizetype start = *i;
    qsizetype end = start + 1;
    while (end < html.size() && end - start < 40 && html.at(end) != QLatin1Char(';') && !html.at(end).isSpace()
           && html.at(end) != QLatin1Char('<') && html.at(end) != QLatin1Char('&'))
        ++end;
    if (end >= html.size() || html.at(end) != QLatin1Char(';')) {
        *i = start + 1;
        return QStringLiteral("&");
    }
    const QString name = html.mid(start + 1, end - start - 1);
    *i = end + 1;
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
        const uint code = HtmlEntities::windows1252(hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10));
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        return QString(QChar::ReplacementCharacter);
    }
    // The engine's own table, case as written.
    if (name == QLatin1String("shy"))
        return QString();
    const char16_t c = HtmlEntities::named(name);
    if (c)
        return QString(QChar(c));
    *i = start + 1;
    return QStringLiteral("&");
}

} // namespace

QString plainText(const QString& html)
{
    QString out;
    out.reserve(html.size() / 2);
    bool space = false;
    int pre = 0;
    auto breakLine = [&] {
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
        space = false;
    };
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            if (html.mid(i, 4) == QLatin1String("<!--")) {
                const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
                i = end < 0 ? n : end + 3;
                continue;
            }
            const qsizetype close = html.indexOf(QLatin1Char('>'), i + 1);
            if (close < 0)
                break;
            qsizetype p = i + 1;
            const bool ending = p < close && html.at(p) == QLatin1Char('/');
            if (ending)
                ++p;
            qsizetype q = p;
            while (q < close && (html.at(q).isLetterOrNumber()))
                ++q;
            const QString name = html.mid(p, q - p).toLower();
            i = close + 1;
            if (!ending && (name == QLatin1String("style") || name == QLatin1String("script")
                            || name == QLatin1String("head") || name == QLatin1String("title"))) {
                // What these hold is not text of the page.
                const qsizetype end = html.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
                const qsizetype after = end < 0 ? -1 : html.indexOf(QLatin1Char('>'), end);
                i = after < 0 ? n : after + 1;
                continue;
            }
            if (name == QLatin1String("pre"))
                pre = qMax(0, pre + (ending ? -1 : 1));
            if (isBlockTag(name))
                breakLine();
            else if (name == QLatin1String("td") || name == QLatin1String("th") || name == QLatin1String("img"))
                space = !out.isEmpty() && !out.endsWith(QLatin1Char('\n'));
            continue;
        }
        if (c == QLatin1Char('\n') && pre > 0) {
            breakLine();
            ++i;
            continue;
        }
        if (c.isSpace()) {
            space = !out.isEmpty() && !out.endsWith(QLatin1Char('\n'));
            ++i;
            continue;
        }
        if (space) {
            out += QLatin1Char(' ');
            space = false;
        }
        if (c == QLatin1Char('&'))
            out += reference(html, &i);
        else {
            out += c;
            ++i;
        }
    }
    while (out.endsWith(QLatin1Char('\n')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

namespace {
// Where the piece of a line from at to stop that starts at at ends: the whole of it when it is
// no longer than kPlainParagraph, else at a blank within its last fifth, else within a word,
// never inside a pair.
qsizetype pieceEnd(QStringView text, qsizetype at, qsizetype stop)
{
    if (stop - at <= kPlainParagraph)
        return stop;
    const qsizetype end = at + kPlainParagraph;
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), end - 1);
    if (blank > end - kPlainParagraph / 5)
        return blank + 1;
    return text.at(end - 1).isHighSurrogate() ? end - 1 : end;
}

// Calls f with each piece of each line of text in order (an empty line is one empty piece), until
// f returns false.
template <typename F>
void eachPiece(QStringView text, F f)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype stop = text.indexOf(QLatin1Char('\n'), start);
        if (stop < 0)
            stop = text.size();
        qsizetype at = start;
        do {
            const qsizetype end = pieceEnd(text, at, stop);
            if (!f(text.mid(at, end - at)))
                return;
            at = end;
        } while (at < stop);
        start = stop + 1;
    }
}
} // namespace

QString plainParagraphs(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / kPlainParagraph + 1);
    eachPiece(text, [&](QStringView piece) {
        out += piece;
        out += QLatin1Char('\n');
        return true;
    });
    out.chop(1);
    return out;
}

QString titleOf(const QString& html)
{
    const qsizetype open = html.indexOf(QLatin1String("<title"), 0, Qt::CaseInsensitive);
    const qsizetype start = open < 0 ? -1 : html.indexOf(QLatin1Char('>'), open);
    const qsizetype end = start < 0 ? -1 : html.indexOf(QLatin1String("</title"), start, Qt::CaseInsensitive);
    if (end < 0)
        return QString();
    return plainText(html.mid(start + 1, end - start - 1)).simplified();
}

QString plainPage(const QString& text, const QString& title, const QString& notice)
{
    QString out = title.isEmpty() ? QString() : QStringLiteral("<head><title>") + title.toHtmlEscaped() + QStringLiteral("</title></head>");
    if (!notice.isEmpty())
        out += QStringLiteral("<p><i>") + notice.toHtmlEscaped() + QStringLiteral("</i></p>");
    out.reserve(out.size() + qMin<qsizetype>(text.size(), 16 * kPlainLines) * 9 / 8);
    // Lines go together into paragraphs of at most kPlainParagraph characters: a paragraph a
    // line would make the engine's work grow with the lines of a page made of short ones. Read
    // line by line, up to the cut: what is left out is not read at all.
    qsizetype length = 0;
    const auto flush = [&] {
        if (length > 0)
            out += QStringLiteral("</p>");
        length = 0;
    };
    const auto add = [&](QStringView piece) {
        if (length > 0 && length + 1 + piece.size() > kPlainParagraph)
            flush();
        out += length > 0 ? QStringLiteral("<br />") : QStringLiteral("<p>");
        if (length > 0)
            ++length;
        for (const QChar c : piece) {
            if (c == QLatin1Char('<'))
                out += QLatin1String("&lt;");
            else if (c == QLatin1Char('>'))
                out += QLatin1String("&gt;");
            else if (c == QLatin1Char('&'))
                out += QLatin1String("&amp;");
            else if (c == QLatin1Char('"'))
                out += QLatin1String("&quot;");
            else
                out += c;
        }
        length += piece.size();
    };
    qsizetype kept = 0;
    bool cut = false;
    // A line longer than a paragraph goes in pieces, as plainParagraphs breaks it.
    eachPiece(text, [&](QStringView line) {
        const QStringView piece = line.trimmed();
        if (piece.isEmpty())
            return true;
        if (kept >= kPlainLines) {
            cut = true;
            return false;
        }
        add(piece);
        kept += 1 + piece.size() / 10;
        return true;
    });
    flush();
    if (cut)
        out += QStringLiteral("<p><i>") + plainCutNotice().toHtmlEscaped() + QStringLiteral("</i></p>");
    return out;
}

// ---- The worker's side

namespace {

class TrialDocument : public QTextDocument
{
public:
    // Laid out at the device's resolution, at the width or page size.
    TrialDocument(int fd, quint64 id, QHash<QString, QVariant>* cache, QImage* device, const QString& font, qreal width,
                  const QSizeF& pageSize)
        : m_fd(fd)
        , m_id(id)
        , m_cache(cache)
    {
        documentLayout()->setPaintDevice(device);
        QFont f;
        if (f.fromString(font))
            setDefaultFont(f);
        if (pageSize.isValid() && !pageSize.isEmpty())
            setPageSize(pageSize);
        else
            setTextWidth(width);
    }
    bool lost = false;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        const QString key = QString::number(type) + QLatin1Char(' ') + name.toString();
        const auto it = m_cache->constFind(key);
        if (it != m_cache->constEnd())
            return *it;
        QSizeF size;
        QString text;
        if (!lost) {
            QByteArray reply;
            int passed = -1;
            lost = !WorkerProcess::writeMessage(m_fd, WorkerProcess::message(kResource, m_id, qint32(type), name.toString()))
                || !WorkerProcess::readMessage(m_fd, &reply, &passed);
            if (!lost) {
                QDataStream in(reply);
                quint8 kind = 0;
                quint64 id = 0;
                in >> kind >> id;
                // An answer to anything else: the two ends are out of step.
                lost = id != m_id || (kind != kPictureFile && kind != kAnswer);
                if (!lost && kind == kPictureFile) {
                    bool withFile = false;
                    QByteArray bytes;
                    in >> withFile >> bytes;
                    size = naturalSize(withFile ? passed : -1, bytes);
                } else if (!lost) {
                    in >> size >> text;
                }
            }
            if (passed >= 0)
                ::close(passed);
        }
        QVariant v;
        if (type == QTextDocument::ImageResource) {
            // Blank, small, and laid out at the size the view will lay it out at.
            if (size.width() < 1 || size.height() < 1)
                size = ConfinedRichText::placeholder().size();
            QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
            blank.fill(Qt::transparent);
            v = laidOutAt(blank, laidOutSize(size.toSize()), kStandInPixels);
        } else {
            v = text.isNull() ? QString(QLatin1String("")) : text;
        }
        m_cache->insert(key, v);
        return v;
    }

private:
    int m_fd;
    quint64 m_id;
    QHash<QString, QVariant>* m_cache;
};

qint64 processorMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Tells the caller a stretch of the layout ended.
bool endStretch(int fd, quint64 id, qint64* stretchStart)
{
    const qint64 now = processorMs();
    const qint64 ms = now - std::exchange(*stretchStart, now);
    return WorkerProcess::writeMessage(fd, WorkerProcess::message(kStretch, id, ms));
}

} // namespace

QSize laidOutSize(const QSize& natural)
{
    if (natural.isEmpty())
        return natural;
    const int longest = std::max(natural.width(), natural.height());
    if (longest <= kLongestSide)
        return natural;
    const qreal scale = qreal(kLongestSide) / longest;
    return QSize(std::max(1, int(std::lround(natural.width() * scale))), std::max(1, int(std::lround(natural.height() * scale))));
}

int serve(int fd)
{
    if (!WorkerProcess::writeMessage(fd, WorkerProcess::message(kReady)))
        return 1;
    QByteArray message;
    int passed = -1;
    // Waiting for a request costs no processor time; reading it is the first stretch's.
    for (qint64 stretchStart = processorMs(); WorkerProcess::readMessage(fd, &message, &passed); stretchStart = processorMs()) {
        if (isPictureRequest(message)) {
            if (!servePicture(fd, message, passed))
                return 1;
            continue;
        }
        if (passed >= 0)
            ::close(passed);
        QDataStream in(message);
        quint8 kind = 0;
        quint64 id = 0;
        QString html, base, font;
        double width = 0;
        qint32 dpi = 96;
        QSizeF pageSize;
        bool stepped = false;
        double viewHeight = 0;
        qint32 firstPart = 0;
        in >> kind >> id >> html >> base >> font >> width >> dpi >> pageSize >> stepped >> viewHeight >> firstPart;
        if (kind != kTrial || in.status() != QDataStream::Ok)
            return 1;
        // Fonts resolved at the device's resolution, as the caller's device resolves them.
        QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = int(std::lround(qBound(1, int(dpi), 100000) / 0.0254));
        device.setDotsPerMeterX(dotsPerMeter);
        device.setDotsPerMeterY(dotsPerMeter);
        QHash<QString, QVariant> resources;
        if (stepped && firstPart > 0 && firstPart < html.size()) {
            // The part the view shows first, laid out whole as the view may (a scroll bar, a
            // resize), is a stretch of its own.
            TrialDocument part(fd, id, &resources, &device, font, width, pageSize);
            part.setHtml(html.left(firstPart));
            part.size();
            if (part.lost || !endStretch(fd, id, &stretchStart))
                return 1;
        }
        auto held = std::make_unique<TrialDocument>(fd, id, &resources, &device, font, width, pageSize);
        TrialDocument& doc = *held;
        doc.setHtml(html);
        // The view then paints its first screen, which lays out as far down as it reaches.
        if (stepped && viewHeight > 0)
            doc.documentLayout()->hitTest(QPointF(0, qMin(viewHeight, 1e6)), Qt::FuzzyHit);
        if (stepped) {
            // The engine lays out the rest in steps between events, each further by twice as
            // many characters as the one before, up to 200,000: each a stretch of its own.
            const int end = doc.characterCount();
            for (int at = 0, step = 1000; !doc.lost && at < end; step = std::min(200000, step * 2)) {
                if (!endStretch(fd, id, &stretchStart))
                    return 1;
                at = std::min(end, at + step);
                doc.documentLayout()->blockBoundingRect(doc.findBlock(std::max(0, at - 1)));
            }
        }
        const double height = doc.size().height();
        if (doc.lost || (stepped && !endStretch(fd, id, &stretchStart)))
            return 1;
        // Its end is the trial's too, as the view's is a stretch of its own: done after the
        // answer, it would be counted against the next request as time not told.
        held.reset();
        resources.clear();
        if (!WorkerProcess::writeMessage(fd, WorkerProcess::message(kDone, id, processorMs() - stretchStart, height)))
            return 1;
    }
    return 0;
}

} // namespace LayoutBackstop
