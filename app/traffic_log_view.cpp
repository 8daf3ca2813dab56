#include "app/traffic_log_view.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

#include "app/main_window.h"
#include "pages/page.h"
#include "link/link_signals.h"
#include "link/traffic_log.h"

TrafficLogView::TrafficLogView(MainWindow& ui, const PageRegistry& pages, LinkSignals& link_signals,
                               std::function<void(const QString&)> console)
    : ui_(ui), pages_(pages), link_signals_(link_signals), console_(std::move(console)) {
    flush_timer_.setSingleShot(true);
    flush_timer_.setInterval(kFlushMs);
    QObject::connect(&flush_timer_, &QTimer::timeout, &ui_, [this] { flush(); });
}

TrafficLogView::~TrafficLogView() {
    // Entries still waiting reach their capture file (the boxes may be gone already).
    for (Waiting& w : waiting_)
        w.box = nullptr;
    flush();
}

void TrafficLogView::connect_link_signals() {
    QObject::connect(&link_signals_, &LinkSignals::countersChanged, &ui_,
                     [this](int rx, int tx) { show_counters(rx, tx); });
    QObject::connect(
        &link_signals_, &LinkSignals::entryLogged, &ui_,
        [this](double time, int count, const QByteArray& bytes, const QString& direction,
               int page) { add_entry(time, count, bytes, direction, page); });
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
    ui_.rxCounterLabel->setText(QStringLiteral("RX: %1").arg(rx_count));
    ui_.txCounterLabel->setText(QStringLiteral("TX: %1").arg(tx_count));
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

void TrafficLogView::add_entry(double time, int count, const QByteArray& bytes,
                                  const QString& direction, int page) {
    ++entries_;
    if (entries_ == 1)
        first_time_ = time;
    const Page* owner = pages_.at(page);
    const TrafficLogTarget target = owner ? owner->log_target() : TrafficLogTarget();
    if (!owner || !target.box)
        return;  // counted (and may have set the time base), not shown
    const QByteArray shown = bytes.left(std::max(0, count));
    Waiting w;
    w.box = target.box;
    w.line = traffic_log::entry_prefix(time, first_time_, direction) +
             owner->log_text(shown) + QStringLiteral("\r\n");
    // Whether and where the entry is captured is decided as it arrives, like its time.
    const QStringList* names = capture_names(target.capture_prefix);
    if (target.capture && target.capture->isChecked() && names && !names->isEmpty()) {
        w.capture_name = names->last();
        w.capture_line = owner->capture_bytes(w.line);
    }
    waiting_.push_back(std::move(w));
    if (!flush_timer_.isActive())
        flush_timer_.start();
}

void TrafficLogView::flush() {
    flush_timer_.stop();
    std::vector<Waiting> batch;
    batch.swap(waiting_);
    // Consecutive entries of one box go in with one insertion, consecutive capture lines of
    // one file with one write; the order of the entries is kept in both.
    for (std::size_t i = 0; i < batch.size();) {
        QTextEdit* box = batch[i].box;
        QString text;
        std::size_t j = i;
        for (; j < batch.size() && batch[j].box == box; ++j)
            text += batch[j].line;
        if (box) {
            QTextCursor cursor(box->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(text);
            box->setTextCursor(cursor);
        }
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
