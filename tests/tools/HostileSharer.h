#pragma once

// A sharing machine paired with the right code that turns hostile, for the
// watcher's tests of what a paired peer can do to it. It listens on
// loopback, unpublished, speaking the link's TLS itself so that it can send
// anything and read nothing. Every connection gets a hello and a reading
// whose CPU user share is `calm`; the first one then waits for the
// watcher's first demand (so the watcher can take its measure first), does
// what its mode says, and behaves again: a reading at `recovered` every
// 200 ms, as every later connection gets from the start.
//
// The modes:
//   padded-readings  sane readings padded with an unknown key of 6 MiB of
//                    `[],`, of `"",`, and with one text of 6 MiB
//   padded-days      two days whose history payload is padded with 6 MiB of
//                    `[],`
//   day-series       a day of 20,000 series
//   flood            1,000 readings as fast as the watcher takes them, the
//                    CPU share of each rising from 0 to just under `flooded`
//   never-reads      reads nothing more and sends empty frames until the
//                    watcher leaves
//   trickle          announces a frame and sends one byte of it a second
//   bombs            200 frames of some 20 KB, each inflating past 32 MiB of
//                    `[],`
//   list-bombs       200 frames of some 20 KB, each a reading whose list of
//                    disks runs on with `[],` to just under 32 MiB
//   culprit-paths    16 culprit minutes, each with a table of 120,000 paths
//   stray-answers    a hello, then history answers nobody asked for, each
//                    padded with 2,000,000 `{}`
//   answer-bombs     200 answers to the last history request the watcher
//                    made before its demand, each padded with 2,000,000 `{}`
//   spread-list-bombs   as list-bombs, the `[]` in lists of 4,000 under a
//                    key the reading does not know, each list within what a
//                    reading keeps of a list
//   spread-answer-bombs as answer-bombs, the `{}` (4,500,000 of them) in
//                    lists of 3,000, as long as a real answer's series
//   bad-frames       40,000 frames of a few bytes that do not decode (their
//                    acknowledgments stay under the 64 KiB a watcher in the
//                    tests lets wait unsent)
//   bombs-first      on the first connection, a hello and then the bomb
//                    frames at once, without waiting for a demand, and
//                    never a reading

#include "Remote/PreSharedKey.h"

#include <QSslSocket>
#include <QTcpServer>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tavrick::test {

class HostileSharer : public QTcpServer {
public:
    static constexpr double calm = 0.25;
    static constexpr double flooded = 0.5;
    static constexpr double recovered = 0.75;
    static constexpr int floodReadings = 1000;
    static constexpr int bombFrames = 200;
    static constexpr int pathLadenMinutes = 16;
    static constexpr int pathsPerMinute = 120000;
    static constexpr int badFrames = 40000;

    // False when the mode is not one of the above.
    static bool knows(const std::string& mode);

    HostileSharer(std::string code, std::string mode);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Peer;

    void encrypted(QSslSocket* socket);
    void received(QSslSocket* socket);
    void turnHostile(QSslSocket* socket);
    void behave(QSslSocket* socket);
    void flood(QSslSocket* socket);
    void sendEmptyFrames(QSslSocket* socket);

    std::string mode_;
    RemoteWire::PreSharedKeyBytes key_;
    int connections_ = 0;
};

} // namespace tavrick::test
