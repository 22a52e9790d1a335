/*
 * Turns a temperature into a stepped boost level, and limits how fast that level may fall from one
 * call to the next.
 */
#include "Fans/FanCurve.h"
#include "Support/Json.h"

#include <algorithm>
#include <cmath>

namespace tavrick {

double FanCurve::level(double t) const {
    // Written as a negation so that a temperature that is not a number also gives 0.
    if (!(t > start)) return 0;
    const double span = full - start;
    // A span of one degree or less counts as one degree, which avoids dividing by zero or by a
    // negative number.
    double fraction = span > 1 ? (t - start) / span : t - start;
    fraction = std::min(fraction, 1.0);
    // Rounds up to the next twentieth: with 60 and 85, 71 degrees gives 0.44, then 8.8 steps, then
    // 9, so 0.45.
    const double stepped = std::ceil(fraction * 20) / 20;
    return std::max(stepped, 0.05);
}

// With a previous level of 0.8 and a fall of 0.1, a new level of 0.2 gives 0.7, while 0.9 is taken
// at once.
double FanCurve::smoothed(double level, std::optional<double> previous, double fall) {
    if (!previous) return level;
    return std::max(level, *previous - fall);
}

Json FanCurve::toJson() const {
    Json j = Json::object();
    json::set(j, "start", start);
    json::set(j, "full", full);
    return j;
}

FanCurve FanCurve::fromJson(const Json& j) {
    return {json::required<double>(j, "start"), json::required<double>(j, "full")};
}

} // namespace tavrick
