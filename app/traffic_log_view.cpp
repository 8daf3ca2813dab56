#include "app/traffic_log_view.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

#include "app/main_window.h"
#include "link/traffic_log.h"
#include "pages/page.h"

TrafficLogView::TrafficLogView(MainWindow& ui, const Language& language, const PageRegistry& pages,
                               LinkHandOff& hand_off, std::function<void(const QString&)> console)
    : ui_(ui),
      language_(language),
      pages_(pages),
      hand_off_(hand_off),
      console_(std::move(console)) {}

void TrafficLogView::connect_hand_off() {
    LinkHandOff::Receivers receivers;
    receivers.entries = [this](std::vector<LinkHandOff::Entry>& entries) { add_entries(entries); };
    receivers.counters = [this](int rx, int tx) { show_counters(rx, tx); };
    hand_off_.set_receivers(std::move(receivers));
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab) {
        const Page* page = pages_.at(tab);
        if (!page)
            continue;
        const TrafficLogTarget target = page->log_target();
        // Every log box keeps its latest lines only (one block per entry, plus the empty last
        // one).
        if (target.box)
            target.box->document()->setMaximumBlockCount(kMaxLines + 1);
    }
}

void TrafficLogView::show_counters(int rx_count, int tx_count) {
    ui_.show_counters(rx_count, tx_count);
}

QStringList* TrafficLogView::capture_names(const QString& prefix) {
    if (prefix.isEmpty())
        return nullptr;
    return &capture_names_[prefix];
}

void TrafficLogView::capture_toggled(const TrafficLogTarget& target) {
    QStringList& names = capture_names_[target.capture_prefix];
    if (target.capture->isChecked())
        names << traffic_log::capture_file_name(target.capture_prefix,
                                                QDateTime::currentDateTime());
    else
        names.clear();
}

void TrafficLogView::start_captures() {
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (const Page* page = pages_.at(tab)) {
            const TrafficLogTarget target = page->log_target();
            if (target.capture && target.capture->isChecked())
                capture_toggled(target);
        }
}

void TrafficLogView::connect_capture_boxes() {
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (const Page* page = pages_.at(tab)) {
            const TrafficLogTarget target = page->log_target();
            if (target.capture)
                QObject::connect(target.capture, &QCheckBox::stateChanged, &ui_,
                                 [this, target] { capture_toggled(target); });
        }
}

bool TrafficLogView::format(const LinkHandOff::Entry& entry, Formatted& out) {
    ++entries_;
    if (entries_ == 1)
        first_time_ = entry.time;
    const Page* owner = pages_.at(entry.page);
    const TrafficLogTarget target = owner ? owner->log_target() : TrafficLogTarget();
    if (!owner || !target.box)
        return false;  // counted (and may have set the time base), not shown
    out.box = target.box;
    const QString prefix = traffic_log::entry_prefix(entry.time, first_time_, entry.direction);
    const QString end = QStringLiteral("\r\n");
    // A long reply (a line that never fell quiet) would be one huge line in the box, slow to
    // lay out and never dropped by the line limit: the box shows its beginning.
    const bool cut = entry.bytes.size() > kMaxShownBytes;
    out.line = cut ? prefix + owner->log_text(entry.bytes.left(kMaxShownBytes)) +
                         cut_note(entry.bytes.size()) + end
                   : prefix + owner->log_text(entry.bytes) + end;
    // Whether and where the entry is captured is decided as it arrives, like its time.
    const QStringList* names = capture_names(target.capture_prefix);
    if (target.capture && target.capture->isChecked() && names && !names->isEmpty()) {
        out.capture_name = names->last();
        out.capture_line =
            owner->capture_bytes(cut ? prefix + owner->log_text(entry.bytes) + end : out.line);
    }
    return true;
}

QString TrafficLogView::cut_note(int byte_count) const {
    return language_ == Language::Chinese ? QStringLiteral(" …（共 %1 字节）").arg(byte_count)
                                          : QStringLiteral(" … (%1 bytes in all)").arg(byte_count);
}

namespace {

// Drops the oldest lines of a box until it holds at most `max_chars` characters; the line
// being written last always stays.
void keep_latest_chars(QTextDocument* doc, int max_chars) {
    const int excess = doc->characterCount() - max_chars;
    if (excess <= 0)
        return;
    const QTextBlock last_dropped = doc->findBlock(excess - 1);
    const int end = last_dropped.position() + last_dropped.length();
    if (!last_dropped.isValid() || end >= doc->characterCount())
        return;
    QTextCursor cursor(doc);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

}  // namespace

void TrafficLogView::add_entries(const std::vector<LinkHandOff::Entry>& entries) {
    std::vector<Formatted> batch;
    batch.reserve(entries.size());
    for (const LinkHandOff::Entry& entry : entries) {
        Formatted f;
        if (format(entry, f))
            batch.push_back(std::move(f));
    }
    // Consecutive entries of one box go in with one insertion, consecutive capture lines of
    // one file with one write; the order of the entries is kept in both.
    for (std::size_t i = 0; i < batch.size();) {
        QTextEdit* box = batch[i].box;
        QString text;
        std::size_t j = i;
        for (; j < batch.size() && batch[j].box == box; ++j)
            text += batch[j].line;
        QTextCursor cursor(box->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
        keep_latest_chars(box->document(), kMaxChars);
        cursor.movePosition(QTextCursor::End);
        box->setTextCursor(cursor);
        i = j;
    }
    for (std::size_t i = 0; i < batch.size();) {
        const QString& name = batch[i].capture_name;
        QByteArray bytes;
        std::size_t j = i;
        for (; j < batch.size() && batch[j].capture_name == name; ++j)
            bytes += batch[j].capture_line;
        if (!name.isEmpty())
            write_capture(name, bytes);
        i = j;
    }
}

void TrafficLogView::write_capture(const QString& name, const QByteArray& bytes) {
    if (!capture_ || capture_->fileName() != name) {
        capture_.reset();
        QDir().mkpath(QStringLiteral("./save"));
        capture_ = std::make_unique<QFile>(name);
        if (!capture_->open(QIODevice::WriteOnly | QIODevice::Append))
            capture_.reset();
    }
    const bool ok = capture_ && capture_->write(bytes) == bytes.size() && capture_->flush();
    if (!ok) {
        capture_.reset();  // opened again for the next batch
        if (!capture_failure_reported_) {
            // Said once per run: the log box still shows every entry.
            capture_failure_reported_ = true;
            console_(QStringLiteral("无法写入保存文件：%1").arg(name));
        }
    }
}
