// Margins for tests that run over a real line (a pseudo-terminal) on a shared, noisy machine.
// A margin is built from the time the bytes take on the line (10 bits per byte) and from how
// late this machine wakes a sleeping thread right now, measured once per process.
#pragma once

// Time `bytes` take on a line at `baud`, in milliseconds.
double line_ms(int bytes, int baud);

// How late a 1 ms sleep wakes on this machine: the worst of a short calibration run (about
// 50 sleeps), in milliseconds, at least 1. Measured on the first call, then kept.
int wake_up_stall_ms();

// A bound for something that takes `bytes` on the line at `baud` plus a hand-over between
// threads: twice the line time plus a slack that grows with the measured stall, never less
// than `floor_ms`.
int line_margin_ms(int bytes, int baud, int floor_ms = 1000);
