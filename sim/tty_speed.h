// Exact line speeds of a terminal, including rates without a B constant (14400, 56000,
// 76800, 128000). Kept apart from <termios.h>, whose definitions clash with the kernel's
// struct termios2 used here.
#pragma once

namespace sim {

// The output speed of the terminal behind `fd` in baud; 0 when it cannot be read. On the
// master side of a pseudo-terminal this is the speed its slave side was set to.
int tty_speed(int fd);

// Sets both speeds of the terminal behind `fd` to exactly `baud`; false on failure.
bool set_tty_speed(int fd, int baud);

}  // namespace sim
