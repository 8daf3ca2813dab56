/*
 * Registers QVariantList by name, so queued connections can carry it.
 */
#include "link/link_signals.h"

LinkSignals::LinkSignals() {
    qRegisterMetaType<QVariantList>("QVariantList");
}
