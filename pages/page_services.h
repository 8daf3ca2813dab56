// What a page may use of the rest of the program. The page table hands one PageServices to
// each page's constructor; every reference in it outlives the pages. A page takes what it
// needs and keeps nothing else of the program.
#pragma once

#include <QString>
#include <functional>

#include "link/serial_settings.h"
#include "pages/language.h"

class LinkHandOff;
class LinkThread;
class LinkTimes;
class NotifyingFlag;
class Page;
class QWidget;
class SerialLink;

struct PageServices {
    // The main window: a page's dialogs open centred over it, its own windows are its children.
    QWidget& window;
    // Periodic sending on the current page (the page sets it when it becomes current).
    NotifyingFlag& send_enabled;
    // The port; its operations run in the link thread.
    SerialLink& serial_link;
    // Runs a page's port operations in the link thread, and wakes it when a deadline moved.
    LinkThread& link;
    // The engine's timestamps (last pass, last receive, last write).
    LinkTimes& link_times;
    // Carries the latest values to the GUI thread, at most once per screen refresh.
    LinkHandOff& hand_off;
    // The window's language (GUI thread: the link thread formats no text).
    const Language& language;
    // Whether the port is open (any thread).
    std::function<bool()> port_open;
    // Whether the page is the one on screen (any thread).
    std::function<bool(const Page&)> is_current;
    // The program's clock, in seconds.
    std::function<double()> clock;
    // The diagnostic console (any thread).
    std::function<void(const QString&)> console;

    // ---- the shell's small sinks and sources (GUI thread) ----

    // The warning dialog ("异常") with a text.
    std::function<void(const QString&)> warn;
    // The connection speed the top bar shows.
    std::function<QString()> current_speed;
    // The speed the port runs at now (or opens at next), shown in the top bar's speed box.
    std::function<void(const QString&)> show_speed;
    // The line framing of the next open: the serial-settings dialog's value.
    std::function<SerialSettings()> line_framing;
    // ---- cycles (one second in the program; whole-program tests that follow a sequence of
    // frames rather than its pace shorten them) ----
    // The parameter page's cycle once a frequency operation has been started.
    double frequency_cycle_seconds = 1.0;
    // The waveform page's time between two requests.
    double wave_cycle_seconds = 1.0;
};
