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

// What one look at a parked trial's messages may take of the window.
constexpr qint64 kSliceMs = 10;
// Verdicts kept before the oldest are forgotten.
constexpr int kMaxVerdicts = 4096;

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
    else if (b.worker.start(program, {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, &why)) {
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

QByteArray answer(quint64 id, int type, const QVariant& v)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    QSizeF size;
    QString text;
    if (type == QTextDocument::ImageResource && v.canConvert<PictureFile>()) {
        const PictureFile file = v.value<PictureFile>();
        s << kPictureFile << id << bool(file.fd && *file.fd >= 0) << file.bytes;
        return out;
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
    s << kAnswer << id << size << text;
    return out;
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

void keep(const QByteArray& key, Verdict v, double height)
{
    Backstop& b = backstop();
    if (b.verdicts.size() >= kMaxVerdicts)
        b.verdicts.clear();
    b.verdicts.insert(key, qMakePair(v, height));
}

// A trial under way: parked while the worker has it, its messages read as they come (pump).
struct Run
{
    quint64 id = 0;
    QByteArray key;
    Resources resources;
    Report r;
    QElapsedTimer clock;      // everything the page waits for, from the start
    QElapsedTimer trialClock; // from the request
    qint64 serving = 0;       // answering resources: the caller's own time, not the worker's
    qint64 waited = 0;
    qint64 cpuStart = -1;
    qint64 stretchStart = 0;
    qint64 told = 0;          // the worker's own account of its stretches, summed
    int wallCap = 0;
    int deadline = 0;
    int allowance = 0;
    bool answerEarly = false;
    bool claimed = true; // its caller still wants the verdict (not abandoned)
    bool justSent = true;
    WorkerProcess::Result sent = WorkerProcess::kOK;
    QByteArray message; // the request, while it waits for the channel
};

// The trial with the worker, between its messages.
std::unique_ptr<Run>& parked()
{
    static std::unique_ptr<Run> run;
    return run;
}

// Trials asked for without waiting while the channel was taken, in turn.
std::deque<std::unique_ptr<Run>>& waiting()
{
    static std::deque<std::unique_ptr<Run>> runs;
    return runs;
}

bool isWaiting(quint64 id)
{
    for (const auto& run : waiting())
        if (run->id == id)
            return true;
    return false;
}

// Trials and pictures take turns at the channel: a page's pictures are not held back by a stream
// of trials, nor its trials by a stream of pictures.
bool& picturesTurn()
{
    static bool turn = false;
    return turn;
}

// Verdicts of trials answered early that ended while parked, until their callers ask for them.
QHash<quint64, Report>& endedEarly()
{
    static QHash<quint64, Report> reports;
    return reports;
}

// Who is told when a parked trial's verdict is there.
struct Listener
{
    QPointer<QObject> context;
    std::function<void()> f;
};

QHash<quint64, Listener>& listeners()
{
    static QHash<quint64, Listener> all;
    return all;
}

void notify(quint64 id)
{
    const Listener l = listeners().take(id);
    if (l.context && l.f)
        QMetaObject::invokeMethod(l.context, l.f, Qt::QueuedConnection);
}

void notifyAll()
{
    const QList<quint64> ids = listeners().keys();
    for (quint64 id : ids)
        notify(id);
}

// While a trial is parked: the channel is watched, and its wall cap ends it.
struct Watch
{
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QSocketNotifier> writer; // while what was sent is not all taken
    std::unique_ptr<QTimer> due;             // when its time may be up
};

Watch& watch()
{
    static Watch w;
    return w;
}

void pump();

bool isPending(quint64 id)
{
    return (parked() && parked()->id == id) || isWaiting(id);
}

// A message from the worker about the trial it was asked for, or none: the channel is no longer
// in step with it.
bool ofTrial(QDataStream& in, quint8 kind, quint64 id)
{
    quint64 said = 0;
    in >> said;
    return in.status() == QDataStream::Ok && said == id && (kind == kStretch || kind == kDone || kind == kResource);
}

// Reads the worker's messages as far as they have come, for a slice at most, to the verdict; else
// parks the trial (kPending). A trial that answers early gets kPending once its first part has
// passed.
Verdict await(std::unique_ptr<Run> run, Report* report)
{
    Backstop& b = backstop();
    Report& r = run->r;
    QElapsedTimer waiting;
    waiting.start();
    // Every moment counts against the wall cap, whether the worker says anything or not.
    const auto wallLeft = [&] { return int(qMax<qint64>(0, run->wallCap - run->clock.elapsed())); };
    // The deadline is the worker's own processor time, so a busy machine does not turn a page
    // plain; the wall cap holds all the same. Without the processor time, wall time.
    const auto used = [&] {
        const qint64 cpu = run->cpuStart < 0 ? -1 : b.worker.cpuTimeMs();
        return cpu < 0 ? run->trialClock.elapsed() - run->serving : cpu - run->cpuStart;
    };
    const auto left = [&] {
        const qint64 u = used();
        return int(qMax<qint64>(0, qMin<qint64>(qMin<qint64>(run->deadline - (u - run->stretchStart), run->allowance - u), wallLeft())));
    };
    // Messages are taken for a slice at a time: a worker that never stops talking never holds
    // the window.
    const auto overTime = [&](qint64 u) { return u - run->stretchStart >= run->deadline || u >= run->allowance; };
    const auto endedAtTime = [&] {
        r.killed = true;
        r.usedMs = used();
        r.longestMs = qMax(r.longestMs, r.usedMs - run->stretchStart);
        r.wallCapped = !overTime(r.usedMs);
        r.verdict = kTooSlow;
        detail::restartWorker();
    };
    const auto lost = [&](const char* why) {
        qWarning("LayoutBackstop : the layout worker %s [%s]; the page is shown as plain text", why,
                 qUtf8Printable(run->r.tried.base.toString()));
        r.verdict = kTooSlow;
        r.workerLost = true;
        detail::restartWorker();
    };
    const auto park = [&] {
        r.verdict = kPending;
        run->waited += waiting.elapsed();
        r.waitedMs = run->waited - run->serving;
        // Looked at again when its time may be up, whether the worker says anything or not.
        const int until = left();
        parked() = std::move(run);
        detail::watchChannel(until);
        return finish(report, parked()->r);
    };
    // Asked without waiting, it is answered by events, never within the call that asked.
    if (std::exchange(run->justSent, false) && run->sent == WorkerProcess::kOK)
        return park();
    for (;;) {
        QByteArray message;
        const WorkerProcess::Result got =
            run->sent == WorkerProcess::kOK ? b.worker.receive(&message) : run->sent;
        if (got == WorkerProcess::kTimeout && run->sent == WorkerProcess::kOK && left() > 0)
            return park();
        if (got == WorkerProcess::kTimeout || (got == WorkerProcess::kOK && wallLeft() == 0)) {
            // A worker that keeps talking past the wall cap is ended as one that says nothing.
            endedAtTime();
            break;
        }
        if (got == WorkerProcess::kClosed) {
            // The page ended it (or something did while it was laid out): it is not tried again.
            lost("ended during a trial");
            b.ended.insert(run->key);
            run->waited += waiting.elapsed();
            r.waitedMs = run->waited - run->serving;
            return finish(report, r);
        }
        if (waiting.elapsed() >= kSliceMs) {
            // Taken up again from the event loop, this message first.
            b.worker.unreceive(message);
            return park();
        }
        QDataStream in(message);
        quint8 kind = 0;
        in >> kind;
        if (!ofTrial(in, kind, run->id)) {
            lost("answered what it was not asked");
            break;
        }
        if (kind == kStretch || kind == kDone) {
            // Its length as the worker measured it: read late, it may have ended a while ago.
            qint64 ms = 0;
            double height = 0;
            in >> ms;
            if (kind == kDone)
                in >> height;
            if (in.status() != QDataStream::Ok || ms < 0) {
                lost("answered what it was not asked");
                break;
            }
            r.longestMs = qMax(r.longestMs, ms);
            run->told += ms;
            const qint64 u = used();
            ++r.stretches;
            // Its account is held against the processor time the system measured: stretches
            // said to be short that took long are a worker not to be believed. Read late, what
            // it has said since is waiting, and is held against it instead; what it has not
            // said yet is the stretch it is in, at most the deadline, or none once it is done.
            const qint64 untold = kind == kDone ? 0 : run->deadline;
            const bool caughtUp = kind == kDone || !b.worker.hasMore();
            if (run->cpuStart >= 0 && caughtUp && run->told + untold < u / 2 - kDeadlineMs / 10) {
                lost("gave a false account of its time");
                break;
            }
            if (kind == kDone) {
                r.usedMs = u;
                r.verdict = r.longestMs <= run->deadline && u <= run->allowance ? kPassed : kTooSlow;
                r.height = height;
                break;
            }
            run->stretchStart = u;
            // Its start is shown as soon as it has passed: waiting to be caught up, a costly rest
            // would end the trial first.
            if (run->answerEarly && r.stretches == 1) {
                r.verdict = kPending;
                r.answeredEarly = true;
                r.usedMs = run->stretchStart;
                return park();
            }
            continue;
        }
        qint32 type = 0;
        QString name;
        in >> type >> name;
        if (in.status() != QDataStream::Ok) {
            lost("answered what it was not asked");
            break;
        }
        QElapsedTimer served;
        served.start();
        const QVariant v = run->resources ? run->resources(type, QUrl(name)) : QVariant();
        const QByteArray reply = answer(run->id, type, v);
        const PictureFile file = type == QTextDocument::ImageResource ? v.value<PictureFile>() : PictureFile();
        const int passing = file.fd ? *file.fd : -1;
        run->serving += served.elapsed();
        if (left() == 0) {
            // Answering took the page past its time: whatever the worker says next comes too late.
            endedAtTime();
            break;
        }
        run->sent = b.worker.send(reply, passing);
    }
    run->waited += waiting.elapsed();
    r.waitedMs = run->waited - run->serving;
    if (!r.wallCapped && !r.workerLost && run->claimed)
        keep(run->key, r.verdict, r.height);
    if (r.verdict == kTooSlow && !r.workerLost)
        qWarning("LayoutBackstop : a page did not lay out within %d ms%s [%s]; shown as plain text", run->deadline,
                 r.wallCapped ? " (the machine's load: tried again next time)" : "", qUtf8Printable(run->r.tried.base.toString()));
    return finish(report, r);
}

// A verdict reached with nobody waiting on it: kept until its caller asks, and the caller told.
void ended(quint64 id, bool claimed, const Report& r)
{
    if (!claimed)
        return;
    QHash<quint64, Report>& reports = endedEarly();
    // Callers that went without asking leave theirs behind.
    if (reports.size() >= 64)
        reports.clear();
    reports.insert(id, r);
    notify(id);
}

// Reads a parked trial's messages as far as they have come; at its verdict its caller finds it
// when it asks, is told, and the next request goes.
void settleParked()
{
    if (!parked())
        return;
    const quint64 id = parked()->id;
    const bool claimed = parked()->claimed;
    const bool early = parked()->r.answeredEarly;
    Report r;
    const Report lastAsked = last();
    const Verdict v = await(std::move(parked()), &r);
    last() = lastAsked;
    if (v == kPending) {
        // Its first part passed: the caller may show it now.
        if (!early && r.answeredEarly && claimed)
            notify(id);
        return;
    }
    detail::unwatchChannel();
    picturesTurn() = true;
    ended(id, claimed, r);
    detail::nextRequest();
}

void pump()
{
    // A channel that broke is found by what reads it next.
    backstop().worker.flush();
    if (parked()) {
        settleParked();
    } else if (!detail::pumpPicture()) {
        detail::unwatchChannel();
        detail::nextRequest(); // a worker that was starting may be ready now
    }
}

// A worker started but not yet ready: what waits for it is sent once it says so, or, past a
// quarter of the wall cap, shown plain.
bool starting()
{
    Backstop& b = backstop();
    if (!b.enabled || !b.worker.isRunning() || ready())
        return false;
    const qint64 left = (kWallCapMs + b.loadAllowanceMs) / 4 - b.started.elapsed();
    if (left <= 0)
        return false;
    detail::watchChannel(int(left));
    return true;
}

Verdict sendRun(std::unique_ptr<Run> run, Report* report);

// The next trial that waits for the channel, while it is free and theirs.
void nextTrial()
{
    while (!parked() && !detail::pictureUnderWay() && !waiting().empty()
           && !(picturesTurn() && detail::picturesWaiting()) && !starting()) {
        std::unique_ptr<Run> run = std::move(waiting().front());
        waiting().pop_front();
        const quint64 id = run->id;
        const bool claimed = run->claimed;
        Report r;
        const Report lastAsked = last();
        const Verdict v = sendRun(std::move(run), &r);
        last() = lastAsked;
        if (v != kPending)
            ended(id, claimed, r);
    }
}

} // namespace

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
    static quint64 lastId = 0;
    auto run = std::make_unique<Run>();
    Report& r = run->r;
    r.tried = trial;
    r.tried.html.clear();
    Backstop& b = backstop();
    if (!b.enabled) {
        r.verdict = kOff;
        return finish(report, r);
    }
    const int firstPart = trial.stepped && trial.firstPart > 0 && trial.firstPart < trial.html.size() ? trial.firstPart : 0;
    const auto request = [&](quint64 id) {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s << kTrial << id << trial.html << trial.base.toString() << trial.font.toString() << double(trial.width)
          << qint32(trial.dpi) << trial.pageSize << trial.stepped << double(trial.viewHeight) << qint32(firstPart);
        return out;
    };
    run->key = QCryptographicHash::hash(request(0), QCryptographicHash::Sha1);
    const auto known = b.verdicts.constFind(run->key);
    if (known != b.verdicts.constEnd() || b.ended.contains(run->key)) {
        r.verdict = known != b.verdicts.constEnd() ? known->first : kTooSlow;
        r.height = known != b.verdicts.constEnd() ? known->second : 0;
        r.cached = true;
        return finish(report, r);
    }
    run->id = r.id = ++lastId;
    run->resources = resources;
    run->answerEarly = firstPart > 0;
    run->allowance = trial.stepped ? kWallCapMs + b.processorAllowanceMs : deadlineMs();
    run->message = request(run->id);
    if ((parked() || detail::pictureUnderWay() || !waiting().empty() || (start() && starting()))) {
        // Sent when the channel is free and the worker ready; its time counts from then.
        r.verdict = kPending;
        waiting().push_back(std::move(run));
        return finish(report, waiting().back()->r);
    }
    return sendRun(std::move(run), report);
}

namespace {
Verdict sendRun(std::unique_ptr<Run> run, Report* report)
{
    Backstop& b = backstop();
    Report& r = run->r;
    run->clock.start();
    run->wallCap = kWallCapMs + b.loadAllowanceMs;
    // A page that finds no worker ready (within a quarter of the cap of its start) is shown plain.
    if (!start() || !ready()) {
        r.verdict = kUnchecked;
        return finish(report, r);
    }
    // Each stretch within the deadline, and all of them within the wall cap's worth of processor time.
    run->deadline = deadlineMs();
    picturesTurn() = false;
    const QByteArray message = std::move(run->message);
    const auto send = [&] {
        run->trialClock.start();
        run->cpuStart = b.worker.cpuTimeMs();
        // Should the worker not end what costs too much, the system does.
        b.worker.limitProcessorTime(run->allowance + run->deadline);
        // What the channel does not take at once goes as the worker reads it, from the event loop;
        // a worker that does not read is ended by the wall cap.
        run->sent = b.worker.send(message);
    };
    send();
    if (run->sent == WorkerProcess::kClosed) {
        // It ended since the last trial, not on this page: this page goes to the next one, first
        // in turn once it says it is ready.
        detail::restartWorker();
        if (!starting()) {
            r.verdict = kUnchecked;
            return finish(report, r);
        }
        run->message = message;
        r.verdict = kPending;
        waiting().push_front(std::move(run));
        return finish(report, waiting().front()->r);
    }
    run->waited = run->clock.elapsed();
    return await(std::move(run), report);
}
} // namespace

Verdict settle(quint64 id, Report* report)
{
    for (const auto& run : waiting())
        if (run->id == id)
            return finish(report, run->r);
    if (parked() && parked()->id == id) {
        const Verdict v = await(std::move(parked()), report);
        if (v != kPending) {
            detail::unwatchChannel();
            listeners().remove(id);
            picturesTurn() = true;
            detail::nextRequest();
        }
        return v;
    }
    Report r;
    const auto it = endedEarly().find(id);
    if (it != endedEarly().end()) {
        r = *it;
        endedEarly().erase(it);
    }
    listeners().remove(id);
    // One this knows nothing of (the worker was replaced meanwhile) was never tried to its end.
    return finish(report, r);
}

void whenSettled(quint64 id, QObject* context, std::function<void()> f)
{
    listeners().insert(id, Listener{context, std::move(f)});
    if (!isPending(id))
        notify(id);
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
    for (auto it = waiting().begin(); it != waiting().end(); ++it) {
        if ((*it)->id == id) {
            waiting().erase(it);
            break;
        }
    }
    if (parked() && parked()->id == id) {
        parked()->claimed = false;
        parked()->resources = Resources();
    }
    endedEarly().remove(id);
    listeners().remove(id);
}

Report lastReport()
{
    return last();
}

void setEnabled(bool enabled)
{
    backstop().enabled = enabled;
    detail::nextRequest();
}

bool isEnabled()
{
    return backstop().enabled;
}

void setWorkerProgram(const QString& path)
{
    Backstop& b = backstop();
    parked().reset();
    waiting().clear();
    detail::unwatchChannel();
    endedEarly().clear();
    notifyAll();
    b.worker.kill();
    b.ready = false;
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
    detail::nextRequest();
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
    TrialDocument(int fd, quint64 id, QHash<QString, QVariant>* cache)
        : m_fd(fd)
        , m_id(id)
        , m_cache(cache)
    {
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
            QByteArray request;
            QDataStream s(&request, QIODevice::WriteOnly);
            s << kResource << m_id << qint32(type) << name.toString();
            QByteArray reply;
            int passed = -1;
            lost = !WorkerProcess::writeMessage(m_fd, request) || !WorkerProcess::readMessage(m_fd, &reply, &passed);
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
    const qint64 ms = now - *stretchStart;
    *stretchStart = now;
    QByteArray message;
    QDataStream(&message, QIODevice::WriteOnly) << kStretch << id << ms;
    return WorkerProcess::writeMessage(fd, message);
}

// Lays out doc at the device's resolution, at the width or page size.
void prepare(TrialDocument* doc, QImage* device, const QString& font, qreal width, const QSizeF& pageSize)
{
    doc->documentLayout()->setPaintDevice(device);
    QFont f;
    if (f.fromString(font))
        doc->setDefaultFont(f);
    if (pageSize.isValid() && !pageSize.isEmpty())
        doc->setPageSize(pageSize);
    else
        doc->setTextWidth(width);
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
    {
        QByteArray hello;
        QDataStream(&hello, QIODevice::WriteOnly) << kReady;
        if (!WorkerProcess::writeMessage(fd, hello))
            return 1;
    }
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
            TrialDocument part(fd, id, &resources);
            prepare(&part, &device, font, width, pageSize);
            part.setHtml(html.left(firstPart));
            part.size();
            if (part.lost || !endStretch(fd, id, &stretchStart))
                return 1;
        }
        auto held = std::make_unique<TrialDocument>(fd, id, &resources);
        TrialDocument& doc = *held;
        prepare(&doc, &device, font, width, pageSize);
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
        QByteArray done;
        QDataStream(&done, QIODevice::WriteOnly) << kDone << id << (processorMs() - stretchStart) << height;
        if (!WorkerProcess::writeMessage(fd, done))
            return 1;
    }
    return 0;
}

namespace detail {

WorkerProcess* readyWorker()
{
    return start() && ready() ? &backstop().worker : nullptr;
}

// Ended: the next one starts now, so that it is ready by the next page.
void restartWorker()
{
    Backstop& b = backstop();
    b.worker.kill();
    b.ready = false;
    start();
}

bool channelFree()
{
    // A worker that is starting is waited for by its ready message.
    return !parked() && (waiting().empty() || picturesTurn()) && !(start() && starting());
}

void nextRequest()
{
    nextTrial();
    detail::nextPicture();
    // The pictures a trial gave its turn to may all have been dropped, their views gone.
    if (!detail::pictureUnderWay())
        nextTrial();
}

void pictureEnded()
{
    picturesTurn() = false;
}

void watchChannel(int untilMs)
{
    if (!QCoreApplication::instance())
        return;
    Watch& w = watch();
    const int fd = backstop().worker.channel();
    if (fd >= 0 && (!w.notifier || w.notifier->socket() != fd)) {
        w.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(w.notifier.get(), &QSocketNotifier::activated, [] { pump(); });
    }
    const bool sending = fd >= 0 && backstop().worker.sending();
    if (sending && (!w.writer || w.writer->socket() != fd)) {
        w.writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(w.writer.get(), &QSocketNotifier::activated, [] { pump(); });
    }
    if (w.writer)
        w.writer->setEnabled(sending && w.writer->socket() == fd);
    if (!w.due) {
        w.due = std::make_unique<QTimer>();
        w.due->setSingleShot(true);
        QObject::connect(w.due.get(), &QTimer::timeout, [] { pump(); });
    }
    w.due->start(untilMs + 1);
    // Whole messages may wait in what was read already; the notifier only tells of new ones.
    if (backstop().worker.hasReceived())
        QTimer::singleShot(1, [] { pump(); }); // a timer, not a posted call: those go before timers
}

void unwatchChannel()
{
    Watch& w = watch();
    // Perhaps from its own signal: it goes once that has returned.
    for (std::unique_ptr<QSocketNotifier>* n : {&w.notifier, &w.writer})
        if (*n) {
            (*n)->setEnabled(false);
            n->release()->deleteLater();
        }
    if (w.due)
        w.due->stop();
}

} // namespace detail

} // namespace LayoutBackstop
