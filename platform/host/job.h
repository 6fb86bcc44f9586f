// Job control: whether the program's process group can be stopped and
// resumed, and the wait for the foreground before the terminal is touched.
#pragma once

namespace pc {

enum class foreground {
    already,                                   // the job has the terminal (or job control does not apply)
    after_stop,                                // it stopped until the shell gave it the terminal
    never,                                     // in the background, and it cannot stop to wait for the foreground
};

bool job_can_stop();                           // a stop of the process group would be resumed: it is no orphaned group
foreground job_to_foreground(int fd);          // the job in fd's foreground, stopping (SIGTTOU) until it is

}  // namespace pc
