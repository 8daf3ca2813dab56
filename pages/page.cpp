/*
 * Default page behaviour: hexadecimal log text, and retranslation by applying each fixed text row.
 */
#include "pages/page.h"

#include "frames/frames.h"

QString Page::log_text(const QByteArray& bytes) const {
    return frames::hex_with_spaces(bytes);
}

void Page::retranslate(int language) {
    for (const TextRow& row : text_rows())
        text_rows::apply(row, language);
}
