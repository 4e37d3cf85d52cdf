// What outlives a huddle.* call: a participant's leave (called by huddle.leave
// and by the sweep) and the sweep that takes out participants whose browser
// left the media server.
#pragma once

#include "rpc.hpp"

namespace vb {

// Takes `user` out of huddle `room` (the last one out ends it) and appends
// the live events; false when they were not in it.
bool leave_huddle(Db& db, RuntimeState& rt, std::int64_t room, std::int64_t user, std::vector<Event>& events);

// Takes out everyone the media server has been missing for longer than its
// grace; returns the committed events. Nothing without a media server.
std::vector<Event> sweep_huddles(Db& db, RuntimeState& rt);

}  // namespace vb
