// Job control: whether the program's process group can be stopped and
// resumed.
#pragma once

namespace pc {

bool job_can_stop();                           // a stop of the process group would be resumed: it is no orphaned group

}  // namespace pc
