#pragma once

#include <cstddef>
#include <map>
#include <sys/types.h>

namespace tavrick {

// How many connections of each user the helper looks at closely (reading
// its process's files) in a while: a bucket per user that holds at most
// `burst` connections and fills again by `perSecond`. A user who connects
// faster than that is turned away on the socket's credentials alone, before
// anything of its process is read, so that one user's flood of connections
// costs the helper little and holds up no one else. Times are monotonic
// seconds.
class ConnectionBudget {
public:
    ConnectionBudget(double burst, double perSecond) : burst_(burst), perSecond_(perSecond) {}

    // Takes one connection from the user's budget; false when it is spent.
    bool take(uid_t uid, double now);

    // Users whose budget is followed at once, at most.
    static constexpr std::size_t usersKept = 1024;

private:
    struct Bucket {
        double level = 0;
        double at = 0;
    };
    // The bucket's level at `now`.
    double levelAt(const Bucket& bucket, double now) const;

    double burst_;
    double perSecond_;
    std::map<uid_t, Bucket> buckets_;
};

} // namespace tavrick
