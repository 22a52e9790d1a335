#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <vector>

namespace tavrick {

// The session bus and the system bus of a program, opened away from the
// interface thread: opening a bus waits for it to answer, which a bus that
// accepts and never answers never does. Each is asked on a thread of its own
// whether it serves (a bounded question, asked again from time to time while
// it does not), and handed to the interface thread once it did; what needs a
// bus is wired then, and until then does without.
//
// One per program, made on the main thread before anything asks for a bus,
// living as long as the application. Without one (tests, tools) the calls
// below give Qt's own connections at once, as before.
class Buses : public QObject {
    Q_OBJECT
public:
    enum class Kind { session, system };
    Q_ENUM(Kind)

    // How long the first windows wait for a bus before telling what is
    // missing meanwhile.
    static constexpr int patienceMs = 3000;
    // How long one question to a bus may take.
    static constexpr int probeTimeoutMs = 5000;

    // How long a program's start waits for the session bus's first answer
    // (any bus that serves answers within a few milliseconds).
    static constexpr int firstAnswerMs = 300;

    // First thing in main, before the application object: Qt's own parts
    // (the platform's accessibility bridge) open the session bus on the
    // interface thread and wait as long as the bus does. A session bus that
    // has not answered within firstAnswerMs is hidden from them for this run
    // (they do without it); the program's own services still get it once it
    // answers, and the environment holds its address again from then on.
    static void hideSilentSessionBus();
    // The session bus's address once hidden, for connections of the
    // program's own; empty when it was not.
    static QString hiddenSessionBusAddress();
    // The environment for a program started from this one: the session
    // bus's own address even while it is hidden from Qt's parts.
    static QProcessEnvironment launchEnvironment();

    explicit Buses(QObject* parent = nullptr);
    ~Buses() override;

    // The program's one, on the main thread; none in tests and tools.
    static Buses* instance();

    // The bus once it answered; a closed connection until then.
    static QDBusConnection connection(Kind kind);
    static bool hasAnswered(Kind kind);
    // Whether the bus has been waited for longer than patienceMs, or is
    // known not to be there, and has not answered.
    static bool isLate(Kind kind);

    // Runs `then` with the bus on the main thread once it answers (at once
    // when it has), unless `context` went first. Main thread only.
    static void whenAnswered(Kind kind, QObject* context, std::function<void(const QDBusConnection&)> then);
    // Runs `then` once the bus is late (at once when it is), unless it
    // answered first or `context` went. Main thread only.
    static void whenLate(Kind kind, QObject* context, std::function<void()> then);

    // Whether a thread may be inside the bus library opening a bus: the
    // library's own end waits for it, so a program that has saved
    // everything ends without running it (see endProgram).
    static bool openingInLibrary();
    // Ends the program with `status` once everything of its own is done:
    // at once when no opening is under way in the bus library, else without
    // the library's end (which would wait for a bus that does not answer).
    static int endProgram(int status);

    // The features a bus missing serves, in a user's words, for the
    // sentence that tells what waits for it.
    static QString missingSentence(Kind kind);
    // The same sentence for some of those features only, `features` in a
    // user's words ("notifications"), where only they are concerned.
    static QString missingSentence(Kind kind, const QString& features);

signals:
    void answered(tavrick::Buses::Kind kind);
    void late(tavrick::Buses::Kind kind);

private:
    struct Shared;
    struct Waiter {
        Kind kind;
        QPointer<QObject> context;
        std::function<void(const QDBusConnection&)> answered;
        std::function<void()> late;
    };

    void start(Kind kind);
    void opened(Kind kind, const QDBusConnection& connection);
    void becameLate(Kind kind);

    std::shared_ptr<Shared> shared_;
    std::vector<Waiter> waiters_;
    QDBusConnection connections_[2] = {QDBusConnection(QString()), QDBusConnection(QString())};
    bool answered_[2] = {false, false};
    bool late_[2] = {false, false};
};

} // namespace tavrick
