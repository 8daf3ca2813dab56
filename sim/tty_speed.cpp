/*
 * Reads and sets a terminal's speed as a number of baud through the kernel's termios2 ioctls.
 */
#include "sim/tty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

int tty_speed(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return 0;
    }
    return static_cast<int>(settings.c_ospeed);
}

bool set_tty_speed(int fd, int baud) {
    if (baud <= 0) {
        return false;
    }
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    // The old rate codes must go first: BOTHER in both fields makes the kernel take the numbers
    // below.
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ospeed = static_cast<speed_t>(baud);
    settings.c_ispeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &settings) == 0;
}

}  // namespace sim
