#include "pages/page.h"

#include "frames/frames.h"

QString Page::log_text(const QByteArray& bytes) const {
    return frames::hex_with_spaces(bytes);
}
