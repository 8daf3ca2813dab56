/*
 * Shows bytes in the log as hex text separated by spaces.
 */
#include "link/page.h"

#include "protocols/frames.h"

QString Page::log_text(const QByteArray& bytes) const {
    return frames::hex_with_spaces(bytes);
}
