// The bilingual text tables: every text that differs between Chinese (0) and English (1).
// Pure data and lookups; nothing here touches a widget.
#pragma once

#include <QString>
#include <QStringList>

namespace texts {

constexpr int kChinese = 0;
constexpr int kEnglish = 1;

// ui_language[key][language]. A key that is not in the table is a programming error:
// the lookup returns the key itself (so nothing crashes) and `has_key` lets tests catch it.
QString text_for(const QString& key, int language);
bool has_key(const QString& key);
QStringList all_keys();  // in table order

// Status tables. A code without a row gives an empty text; callers decide what to show.
bool has_download_status(int code);
QString download_status_text(int code, int language);  // download_status_dict, 0..15
bool has_query_status(int code);
QString query_status_text(int code, int language);  // check_sensor_info_dict, 0..5
bool has_handshake_error(int code);
QString handshake_error_text(int code, int language);  // handshake_error_sta_dict
QList<int> handshake_error_codes();                    // in stored order

}  // namespace texts
