/*
 * Searches the chosen ports by giving each a LinkSide that works on the link thread, and shows
 * what comes back in the dialog's thread. start_search turns the ticks into options and a queue;
 * next_port builds a LinkSide and starts it; ended() gives the port back and queues port_ended,
 * which frees the LinkSide and calls next_port again until the queue is empty. A set side_ is what
 * "searching" means throughout. Table row r always shows rows_[r], and both grow only in add_row.
 */
#include "search/search_dialog.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "link/link_thread.h"
#include "link/network_port_name.h"
#include "link/serial_link.h"
#include "pages/distance/distance_machine.h"
#include "pages/texts.h"
#include "ui_search_dialog.h"

// The search on the link side: the engine's client while it runs, and the executor of the
// machine's requests (moving the port between speeds, giving it back as it was found). What it
// finds goes to the dialog as whole values through queued calls.
class SearchDialog::LinkSide : public LinkClient, private SearchHost {
  public:
    // machine is declared first and so is built first, taking *this as its host before the other
    // members exist. That works because SearchMachine's constructor only stores the reference; it
    // must not call the host.
    LinkSide(SearchOptions options, PortSettings framing, SearchDialog& dialog)
        : machine(std::move(options), *this),
          framing_(std::move(framing)),
          dialog_(&dialog),
          serial_link_(dialog.parts_.serial_link),
          serve_(dialog.parts_.serve),
          link_(dialog.parts_.link) {}

    // Link thread.
    void start() {
        // The state is taken before machine.start(), whose first move_to closes the port. Name and
        // speed come from the port as it is really open, the framing from the user's settings.
        was_open_ = serial_link_.is_open();
        if (was_open_)
            user_ = {serial_link_.open_port_name(), serial_link_.open_baud_rate(),
                     framing_.data_bits, framing_.parity, framing_.stop_bits};
        // The engine must serve this object before the machine starts. start() can end at once,
        // for example when the port does not open, and ended() then hands the engine back; in the
        // other order the finished search would stay the engine's client.
        serve_(this, true);
        machine.start();
    }

    LinkEffects cycle_due() override { return machine.cycle_due(); }
    LinkEffects reply_framed(const QByteArray& reply) override {
        return machine.reply_framed(reply);
    }
    double cycle_seconds(double previous) const override { return machine.cycle_seconds(previous); }
    double gap_seconds() const override { return machine.gap_seconds(); }
    double reply_hold_seconds() const override { return machine.reply_hold_seconds(); }

    SearchMachine machine;

  private:
    // Reopens the port with only the speed changed. The machine judges the result: a refused speed
    // is skipped, any other failure ends this port's search.
    PortOpenResult move_to(int baud) override {
        PortSettings s = framing_;
        s.baud = baud;
        serial_link_.close_port();
        return serial_link_.open(s);
    }
    // Index and row are captured by value, because the machine may go on changing its own row
    // before the dialog's thread runs the call.
    void found(int index, const SearchRow& row) override {
        QMetaObject::invokeMethod(
            dialog_, [d = dialog_, index, row] { d->add_row(index, row); },
            Qt::QueuedConnection);
    }
    void settled(int) override {}  // the table shows each row as it stands
    void speed_skipped(int baud, const QString& why) override {
        QMetaObject::invokeMethod(
            dialog_, [d = dialog_, baud, why] { d->note_skipped(baud, why); },
            Qt::QueuedConnection);
    }
    void progressed(const SearchProgress& progress) override {
        QMetaObject::invokeMethod(
            dialog_, [d = dialog_, progress] { d->show_progress(progress); }, Qt::QueuedConnection);
    }
    // Runs on the link thread with the machine still on the call stack. port_ended is therefore
    // queued and not called: it destroys this object, which has to outlive the return from here.
    void ended(SearchEnd end, const QString& reason) override {
        // The port as it was found: closed, or open at the user's speed and framing.
        serial_link_.close_port();
        // open_port returns 1 on success. If the port was open and cannot be reopened, lost makes
        // serve_ keep the engine's passes off and the worker is told of the failure; a port that
        // was closed before gives run = false and no failure.
        bool lost = false;
        if (was_open_)
            lost = serial_link_.open_port(user_) != 1;
        serve_(nullptr, was_open_ && !lost);
        if (lost)
            link_.worker()->on_backend_failed(
                QStringLiteral("reopening at %1 baud failed").arg(user_.baud));
        QMetaObject::invokeMethod(
            dialog_, [d = dialog_, end, reason] { d->port_ended(end, reason); },
            Qt::QueuedConnection);
    }

    PortSettings framing_;
    // Filled only when the port was open at the start, and read only in that case.
    PortSettings user_;
    bool was_open_ = false;
    QPointer<SearchDialog> dialog_;
    SerialLink& serial_link_;
    std::function<void(LinkClient*, bool)> serve_;
    LinkThread& link_;
};

namespace {

QString answer_text(SearchAnswer answer, int language) {
    // Each case sets a key for the text table. A SearchAnswer without a case here would leave the
    // pointer null, which fromUtf8 turns into an empty string.
    const char* key = nullptr;
    switch (answer) {
        case SearchAnswer::SelfSending:
            key = "自动串口";
            break;
        case SearchAnswer::SelfSendingFour:
            key = "一拖四自动";
            break;
        case SearchAnswer::Distance:
            key = "受控串口";
            break;
        case SearchAnswer::FourDistance:
            key = "一拖四受控";
            break;
        case SearchAnswer::Modbus:
            key = "modbus";
            break;
        case SearchAnswer::Qxv:
            key = "QXV协议";
            break;
        case SearchAnswer::Information:
            key = "信息应答";
            break;
        case SearchAnswer::Bootloader:
            key = "引导程序";
            break;
    }
    return texts::text_for(QString::fromUtf8(key), language);
}

// Builds the nine texts of a row in column order. set_cells writes them by position, so the order
// has to match the header numbers 0 to 8 in text_rows.
QStringList cells(const SearchRow& row, int language) {
    QStringList answers;
    for (SearchAnswer a : row.answers)
        answers << answer_text(a, language);
    QStringList address;
    // An address the machine has not learnt is negative and gives no text. With both known as 5
    // the cell reads "Modbus 5, QXV 5".
    if (row.modbus_address > 0)
        address << QStringLiteral("Modbus %1").arg(row.modbus_address);
    if (row.qxv_address >= 0)
        address << QStringLiteral("QXV %1").arg(row.qxv_address);
    // Speed 0 marks a port whose speed is set on the server, so words stand in for the number. The
    // firmware cell falls back to the bootloader's version, and a negative reading leaves its cell
    // empty.
    return {row.port,
            row.baud > 0 ? QString::number(row.baud)
                         : texts::text_for(QStringLiteral("服务器设定"), language),
            row.framing,
            answers.join(QStringLiteral(", ")),
            address.join(QStringLiteral(", ")),
            row.model,
            row.hardware,
            row.firmware.isEmpty() ? row.bootloader : row.firmware,
            row.reading >= 0 ? QString::number(row.reading) : QString()};
}

QStringList checked(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

// Ticks go by exact text, so a ticked text that is not among the items is dropped without notice.
void fill(QListWidget* list, const QStringList& items, const QStringList& ticked) {
    list->clear();
    for (const QString& text : items) {
        // Building the item with the list as parent also appends it and makes the list its owner.
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked.contains(text) ? Qt::Checked : Qt::Unchecked);
    }
}

}  // namespace

// ui_ is a reference into *form_, so form_ has to stay declared before ui_ in the class: members
// are built in the order of declaration.
SearchDialog::SearchDialog(Parts parts)
    : QDialog(&parts.window),
      form_(std::make_unique<Ui::SearchDialog>()),
      ui_(*form_),
      parts_(std::move(parts)) {
    ui_.setupUi(this);
    ui_.timeoutBox->setValue(SearchOptions::kDefaultReplyTimeoutMs);
    setModal(true);
    // The columns take the widths fit_width gives them (the user may drag them until the next
    // row comes): in the port column a longer path is elided in the middle, where a device
    // path's least telling part is.
    ui_.resultTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui_.resultTable->horizontalHeader()->setStretchLastSection(true);
    ui_.resultTable->setTextElideMode(Qt::ElideMiddle);
    ui_.resultTable->setWordWrap(false);
    connect(ui_.searchButton, &QPushButton::clicked, this, &SearchDialog::start_search);
    connect(ui_.stopButton, &QPushButton::clicked, this, &SearchDialog::stop_search);
    connect(ui_.useButton, &QPushButton::clicked, this, &SearchDialog::use_selected);
    // use_selected repeats this check, since a double click reaches it without going through the
    // button.
    connect(ui_.resultTable, &QTableWidget::itemSelectionChanged, this,
            [this] { ui_.useButton->setEnabled(!ui_.resultTable->selectedItems().isEmpty()); });
    connect(ui_.resultTable, &QTableWidget::cellDoubleClicked, this,
            [this](int, int) { use_selected(); });
    connect(ui_.addressScanBox, &QCheckBox::toggled, ui_.addressRangeEdit, &QLineEdit::setEnabled);
    // A port lost in the middle (adapter unplugged) ends its search with the link's reason.
    connect(
        parts_.link.worker(), &LinkWorker::port_failed, this,
        [this](const QString& why) {
            if (!searching())
                return;
            // The machine's stop() reports Stopped; a non-empty lost_reason_ is how port_ended
            // knows to count it as a failure, so it is set before the stop and never left empty.
            // queue_ is kept: the remaining ports are still searched.
            lost_reason_ = why.isEmpty() ? QStringLiteral("device error") : why;
            LinkSide* side = side_.get();
            parts_.link.run_sync([side] { side->machine.stop(); });
        },
        Qt::QueuedConnection);
    // The ticks used until settings_rows reads stored ones or a search is started. Their order
    // does not matter, as fill only asks whether a speed is contained.
    chosen_speeds_ =
        QStringList{QStringLiteral("9600"), QStringLiteral("115200"), QStringLiteral("19200"),
                    QStringLiteral("38400"), QStringLiteral("57600")};
}

SearchDialog::~SearchDialog() {
    // Stopping synchronously lets ended() give the port back while the dialog still exists. The
    // port_ended it queues is discarded with the dialog, so side_ is freed here as a member.
    if (side_) {
        LinkSide* side = side_.get();
        if (!parts_.link.run_sync([side] { side->machine.stop(); }))
            (void)side_.release();  // the link thread may still use it: never freed under it
    }
}

void SearchDialog::fill_lists() {
    QStringList ports = parts_.ports();
    if (parts_.port_open()) {
        // The open port is the one to search: the window has one link.
        const QString open = parts_.user_settings().name;
        ports = QStringList{open};
        fill(ui_.portList, ports, ports);
    } else {
        // Remembered ports are ticked if at least one is still listed, otherwise the top bar's
        // port. With COM7 remembered, COM3 and COM4 listed and COM3 in the top bar, COM3 is
        // ticked.
        QStringList ticked = chosen_ports_;
        if (ticked.isEmpty() || std::none_of(ports.begin(), ports.end(),
                                             [&](const QString& p) { return ticked.contains(p); }))
            ticked = QStringList{parts_.user_settings().name};
        fill(ui_.portList, ports, ticked);
    }
    fill(ui_.speedList, parts_.speeds(), chosen_speeds_);
}

void SearchDialog::open_search() {
    // A search can still be set here: closing the dialog stops it, but side_ stays until the
    // queued port_ended has run. The lists then keep the ticks that search was started with.
    if (!searching()) {
        fill_lists();
        show_status();
    }
    // The texts come before fit_width, which measures the headers and cells in the current
    // language.
    retranslate();
    fit_width();
    open();
}

void SearchDialog::fit_width() {
    const int language = language_number(parts_.language);
    QTableWidget* table = ui_.resultTable;
    const QFontMetrics cell = table->fontMetrics();
    const QFontMetrics head = table->horizontalHeader()->fontMetrics();
    // Room around each text: the style's margin on both sides plus the width of one M as slack.
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) +
                        cell.horizontalAdvance(QLatin1Char('M'));
    // Typical texts of a sensor that answers everything.
    SearchRow sample;
    sample.port = QStringLiteral("/dev/ttyUSB0");
    sample.baud = 115200;
    sample.framing = QStringLiteral("8N1.5");
    sample.answers = {SearchAnswer::Distance, SearchAnswer::Modbus, SearchAnswer::Qxv,
                      SearchAnswer::Information, SearchAnswer::Bootloader};
    sample.modbus_address = 247;
    sample.qxv_address = 247;
    sample.model = QStringLiteral("XK-300-A02");
    sample.hardware = QStringLiteral("HW1.0");
    sample.firmware = QStringLiteral("V1.0.0");
    sample.reading = 12345;
    // The sample is measured even when there are rows, and once more with each listed port's name,
    // so short results do not shrink the columns.
    std::vector<QStringList> texts{cells(sample, language)};
    for (int i = 0; i < ui_.portList->count(); ++i) {
        SearchRow listed = sample;
        listed.port = ui_.portList->item(i)->text();
        texts.push_back(cells(listed, language));
    }
    for (const SearchRow& row : rows_)
        texts.push_back(cells(row, language));
    // A port column for paths up to about 32 characters; longer ones are elided.
    const int port_cap = cell.horizontalAdvance(QString(32, QLatin1Char('x')));
    int wanted = 0;
    for (int c = 0; c < table->columnCount(); ++c) {
        int width = 0;
        if (const QTableWidgetItem* header = table->horizontalHeaderItem(c))
            width = head.horizontalAdvance(header->text()) + padding;
        for (const QStringList& row : texts)
            if (c < row.size())
                width = std::max(width, cell.horizontalAdvance(row[c]) + padding);
        if (c == 0)
            width = std::min(width, port_cap);
        table->setColumnWidth(c, width);
        wanted += width;
    }
    // The columns are not the whole table: the row numbers, the frame on both sides and the
    // vertical scroll bar are added, the last even while it is hidden, so that its appearing
    // covers no column.
    wanted += table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth() +
              table->verticalScrollBar()->sizeHint().width();
    int left = 0;
    int right = 0;
    layout()->getContentsMargins(&left, nullptr, &right, nullptr);
    wanted += left + right;
    // Without a known screen there is no cap. Otherwise it is nine tenths of the available width,
    // for example 1728 of 1920 pixels.
    int limit = wanted;
    if (const QScreen* screen = parts_.window.screen())
        limit = screen->availableGeometry().width() * 9 / 10;
    const int width = std::min(wanted, limit);
    // The local width hides the method of the same name, hence this->width().
    if (width > this->width())
        resize(width, height());
}

void SearchDialog::set_running(bool running) {
    ui_.searchButton->setEnabled(!running);
    ui_.stopButton->setEnabled(running);
    ui_.portList->setEnabled(!running);
    ui_.speedList->setEnabled(!running);
    ui_.addressScanBox->setEnabled(!running);
    // The same rule as the tick box's toggled connection, repeated because enabling or disabling
    // the box does not emit toggled.
    ui_.addressRangeEdit->setEnabled(!running && ui_.addressScanBox->isChecked());
    ui_.timeoutBox->setEnabled(!running);
}

void SearchDialog::start_search() {
    if (searching())
        return;
    SearchOptions o;
    std::vector<int> speeds;
    const QStringList ports = checked(ui_.portList);
    // No ticked speed also fails here: the joined text is empty, and parse_speeds rejects the
    // single empty part it splits into.
    const bool speeds_ok =
        search_rules::parse_speeds(checked(ui_.speedList).join(QLatin1Char(',')), &speeds);
    // The range is parsed even with the scan off, because the plain QXV question goes to
    // first_address: "7-20" makes it ask address 7. A text that does not parse leaves the defaults
    // of SearchOptions in place and matters only when the scan is ticked.
    const bool range_ok = search_rules::parse_addresses(ui_.addressRangeEdit->text(),
                                                        &o.first_address, &o.last_address);
    if (ports.isEmpty() || !speeds_ok || (ui_.addressScanBox->isChecked() && !range_ok)) {
        last_reason_ = QStringLiteral("请选择端口和波特率");
        ui_.searchStatusLabel->setText(
            texts::text_for(last_reason_, language_number(parts_.language)));
        return;
    }
    chosen_ports_ = ports;
    chosen_speeds_ = checked(ui_.speedList);
    o.speeds = speeds;
    o.scan_modbus = o.scan_qxv = ui_.addressScanBox->isChecked();
    // Milliseconds in the box, seconds in the options: 250 becomes 0.25.
    o.reply_timeout = ui_.timeoutBox->value() / 1000.0;
    options_ = o;
    // Rows, failures and notes collect over all ports of one run, so they are cleared here and not
    // in next_port.
    rows_.clear();
    failures_.clear();
    notes_.clear();
    ui_.resultTable->setRowCount(0);
    stopped_ = false;
    queue_ = ports;
    progress_ = SearchProgress();
    // This comes before next_port, which switches the controls back itself if the link does not
    // respond.
    set_running(true);
    next_port();
}

void SearchDialog::next_port() {
    // The run's only regular end: port_ended comes here after each port, with side_ already
    // cleared, so show_status words the result and not a running search.
    if (queue_.isEmpty()) {
        set_running(false);
        show_status();
        return;
    }
    const QString port = queue_.takeFirst();
    searched_port_ = port;
    // Each machine counts its rows from 0. With two rows from the first port, index 0 of the
    // second port becomes rows_[2]. Queued calls arrive in the order sent, so the previous port's
    // rows are all in by now.
    port_first_row_ = rows_.size();
    // The top bar's framing is used for every port; only the name is replaced here, and the speed
    // later in move_to.
    PortSettings framing = parts_.user_settings();
    framing.name = port;
    SearchOptions o = options_;
    o.port = port;
    o.framing = search_rules::framing_text(framing.data_bits, framing.parity, framing.stop_bits);
    side_ = std::make_unique<LinkSide>(o, framing, *this);
    LinkSide* side = side_.get();
    // The search may already be over when this returns, but its port_ended waits for the event
    // loop, so side_ is still valid here.
    if (!parts_.link.run_sync([side] { side->start(); })) {
        (void)side_.release();
        failures_ << texts::text_for(QStringLiteral("搜索端口失败"),
                                     language_number(parts_.language))
                         .arg(port, QStringLiteral("link not responding"));
        // The remaining ports would need the same link, so they are given up too. side_ was
        // released above, which makes searching() false before the status is written.
        queue_.clear();
        set_running(false);
        show_status();
    }
}

void SearchDialog::stop_search() {
    if (!searching())
        return;
    // Set before the stop so the status says "stopped", and the queue is emptied so that
    // port_ended finds no further port to start.
    stopped_ = true;
    queue_.clear();
    LinkSide* side = side_.get();
    // ended() runs inside this call, so the port is given back when it returns. If the machine had
    // already finished, stop() does nothing and the port_ended already queued completes the run.
    parts_.link.run_sync([side] { side->machine.stop(); });
}

void SearchDialog::port_ended(SearchEnd end, const QString& reason) {
    // The link thread has left the search's code once a call of its own has run.
    if (side_) {
        // An object the link thread may still be using is left allocated rather than freed.
        if (parts_.link.run_sync([] {}))
            side_.reset();
        else
            (void)side_.release();
    }
    last_reason_ = reason;
    // A lost port turns the machine's Stopped into PortFailed, and this has to come before the
    // tests below, or the run would be marked as stopped by the user. The exchange empties
    // lost_reason_ for the next port.
    if (!lost_reason_.isEmpty()) {
        end = SearchEnd::PortFailed;
        last_reason_ = std::exchange(lost_reason_, QString());
    }
    if (end == SearchEnd::PortFailed)
        failures_ << texts::text_for(QStringLiteral("搜索端口失败"),
                                     language_number(parts_.language))
                         .arg(searched_port_, last_reason_);
    if (end == SearchEnd::Stopped)
        stopped_ = true;
    // Notes are kept as functions of the language, so show_status can word them anew after a
    // language change. A failure is kept as finished text.
    if (end != SearchEnd::PortFailed && network_port::line_speed_is_fixed(searched_port_))
        notes_.push_back([port = searched_port_](int language) {
            return texts::text_for(QStringLiteral("服务器波特率"), language).arg(port);
        });
    next_port();
}

void SearchDialog::note_skipped(int baud, const QString& why) {
    notes_.push_back([baud, why](int language) {
        // The reason goes in last, so a percent sign inside it is not taken for a place marker.
        return texts::text_for(QStringLiteral("跳过波特率"), language).arg(baud).arg(why);
    });
    show_status();
}

void SearchDialog::add_row(int index, const SearchRow& row) {
    // Checked before the cast, which would turn a negative index into a huge one.
    if (index < 0)
        return;
    // An index inside rows_ updates that row; any other appends one row at the end, and r is
    // limited to match: position 5 with three rows present becomes row 3.
    const std::size_t at = port_first_row_ + static_cast<std::size_t>(index);
    if (at < rows_.size()) {
        rows_[at] = row;  // more found about a sensor already shown
    } else {
        rows_.push_back(row);
        ui_.resultTable->insertRow(ui_.resultTable->rowCount());
    }
    const int r = static_cast<int>(std::min(at, rows_.size() - 1));
    set_cells(r, rows_[static_cast<std::size_t>(r)], language_number(parts_.language));
    // The first sensor is selected by itself so that "use" works at once; a selection already made
    // is left alone.
    if (r == 0 && ui_.resultTable->selectedItems().isEmpty())
        ui_.resultTable->selectRow(0);
    fit_width();
    show_status();
}

void SearchDialog::set_cells(int table_row, const SearchRow& row, int language) {
    const QStringList texts = cells(row, language);
    for (int c = 0; c < texts.size(); ++c) {
        QTableWidgetItem* item = ui_.resultTable->item(table_row, c);
        // A freshly inserted table row has no items yet. Later updates only change the text, and
        // the table owns what setItem is given.
        if (!item) {
            item = new QTableWidgetItem;
            ui_.resultTable->setItem(table_row, c, item);
        }
        item->setText(texts[c]);
    }
    // The whole path, which the column may elide.
    if (QTableWidgetItem* port = ui_.resultTable->item(table_row, 0))
        port->setToolTip(row.port);
}

void SearchDialog::show_progress(const SearchProgress& progress) {
    progress_ = progress;
    // The total changes during a search (scans add to it, skipped speeds take from it), so the
    // maximum is set each time, and before the value, because the bar ignores a value beyond its
    // range. At least 1, since a range of 0 to 0 would show a busy bar.
    ui_.searchProgressBar->setMaximum(std::max(1, progress.total));
    ui_.searchProgressBar->setValue(progress.done);
    show_status();
}

void SearchDialog::show_status() {
    const int language = language_number(parts_.language);
    const int found = static_cast<int>(rows_.size());
    QString text;
    // Speed 0 stands for the server's speed, for which there is no number to show.
    if (searching() && progress_.baud == 0) {
        text = texts::text_for(QStringLiteral("正在以服务器波特率搜索"), language).arg(found);
    } else if (searching()) {
        text = texts::text_for(QStringLiteral("正在搜索"), language).arg(progress_.baud).arg(found);
    } else if (stopped_) {
        text = texts::text_for(QStringLiteral("搜索已停止"), language).arg(found);
    } else if (last_reason_ == QLatin1String("请选择端口和波特率")) {
        text = texts::text_for(last_reason_, language);
    } else if (found > 0) {
        text = texts::text_for(QStringLiteral("搜索完成"), language).arg(found);
    } else if (!last_reason_.isEmpty()) {
        text = texts::text_for(QStringLiteral("未找到传感器"), language).arg(last_reason_);
    }
    // Added in every state, so a port that failed stays visible while the next one is searched.
    if (!failures_.isEmpty())
        text += QStringLiteral("  ") + failures_.join(QStringLiteral("; "));
    for (const auto& note : notes_)
        text += QStringLiteral("  ") + note(language);
    ui_.searchStatusLabel->setText(text);
    // Questions skipped at an unreadable speed leave the count short of the total, so a finished
    // run fills the bar here. A stopped one keeps it where it was.
    if (!searching() && !stopped_ && found + static_cast<int>(failures_.size()) > 0)
        ui_.searchProgressBar->setValue(ui_.searchProgressBar->maximum());
}

void SearchDialog::use_selected() {
    const QList<QTableWidgetItem*> selected = ui_.resultTable->selectedItems();
    if (selected.isEmpty())
        return;
    const int r = selected.first()->row();
    // Nothing is taken over while a search still has the port.
    if (r < 0 || r >= static_cast<int>(rows_.size()) || searching())
        return;
    // A copy is handed on, and the dialog closes first, so parts_.use runs without the modal
    // dialog in the way.
    const SearchRow row = rows_[static_cast<std::size_t>(r)];
    close();
    parts_.use(row);
}

void SearchDialog::closeEvent(QCloseEvent* event) {
    // Waits for the link thread, so the port is back as it was found before the dialog disappears.
    // The rows stay for the next opening.
    stop_search();
    event->accept();
}

std::vector<SettingsRow> SearchDialog::settings_rows() {
    // The rows made here hold pointers to the dialog's members, so they must not be used after the
    // dialog is gone. An empty stored value gives an empty list, not a list with one empty text.
    auto list = [](const char* key, QStringList* value) {
        return SettingsRow{
            QString::fromLatin1(key),
            [value](const QString& stored) {
                *value = stored.split(QLatin1Char(','), Qt::SkipEmptyParts);
            },
            [value] { return std::optional<QString>(value->join(QLatin1Char(','))); }};
    };
    SettingsRow ports = list("search_ports", &chosen_ports_);
    SettingsRow speeds = list("search_speeds", &chosen_speeds_);
    return {ports,
            speeds,
            settings_rows::field(QStringLiteral("search_addresses"), ui_.addressRangeEdit),
            settings_rows::checked_unless_false(QStringLiteral("search_address_scan"),
                                                ui_.addressScanBox),
            {QStringLiteral("search_timeout_ms"),
             [this](const QString& stored) {
                 // A stored text that is not a whole number leaves the box at its present value.
                 if (const std::optional<int> ms = settings_rows::whole_number(stored))
                     ui_.timeoutBox->setValue(*ms);
             },
             [this] { return std::optional<QString>(QString::number(ui_.timeoutBox->value())); }}};
}

std::vector<TextRow> SearchDialog::text_rows() {
    using namespace text_rows;
    // window is written with its namespace because the bare name would find QWidget::window. The
    // header numbers follow the order of the texts in cells.
    return {text_rows::window(this, "搜索传感器"), text(ui_.portsLabel, "端口"),
            text(ui_.speedsLabel, "波特率"),       text(ui_.addressScanBox, "扫描地址"),
            text(ui_.addressLabel, "地址范围"),    text(ui_.timeoutLabel, "应答超时(ms)"),
            text(ui_.searchButton, "搜索"),        text(ui_.stopButton, "停止"),
            text(ui_.useButton, "使用"),           header(ui_.resultTable, 0, "端口"),
            header(ui_.resultTable, 1, "波特率"),  header(ui_.resultTable, 2, "帧格式"),
            header(ui_.resultTable, 3, "协议"),    header(ui_.resultTable, 4, "地址"),
            header(ui_.resultTable, 5, "型号"),    header(ui_.resultTable, 6, "硬件"),
            header(ui_.resultTable, 7, "固件"),    header(ui_.resultTable, 8, "读数(mm)")};
}

void SearchDialog::retranslate() {
    const int language = language_number(parts_.language);
    for (const TextRow& row : text_rows())
        text_rows::apply(row, language);
    // Cells hold words as well as numbers (the protocols, the server's speed), so each row is
    // written again from rows_. Both bounds are checked because table and rows_ are separate
    // containers.
    for (int r = 0; r < ui_.resultTable->rowCount() && r < static_cast<int>(rows_.size()); ++r)
        set_cells(r, rows_[static_cast<std::size_t>(r)], language);
    // Builds the status and its notes in the new language.
    show_status();
}
