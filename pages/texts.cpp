// The bilingual text tables. Everything is constant data compiled into the program; the
// lookup structures are built once, on first use, and only read afterwards, so any thread
// may look texts up.
#include "pages/texts.h"

#include <QHash>
#include <QList>

#include <cstddef>

namespace texts {

namespace {

// Local to this file and distinct from the global TextRow of pages/text_rows.h, which describes a
// widget. The pointers refer to string literals, so a row is a compile-time constant, owns nothing
// and needs no cleanup.
struct TextRow {
    const char* key;
    const char* chinese;
    const char* english;
};

// One row of a status table. The codes need be neither consecutive nor sorted, because lookups go
// through a hash built from the rows; only handshake_error_codes depends on the order in which
// rows stand.
struct StatusRow {
    int code;
    const char* chinese;
    const char* english;
};

// ui_language: key, Chinese text, English text. The texts are shown exactly as they stand,
// blanks and full-width punctuation included; several captions are compared with them.
constexpr TextRow kTexts[] = {
    // Window title, top bar and serial-settings dialog
    {"Velkor超声波传感器调试助手", "Velkor超声波传感器调试助手", "QXV Sensor Assistant"},
    {"Velkor超声波传感器调试助手专业版", "Velkor超声波传感器调试助手 专业版",
     "QXV Sensor Assistant Pro"},
    {"端口号", "端口号", "ComPort"},
    {"波特率", "  波特率", "Baudrate"},
    {"单线通讯", "单线通讯", "Single Wire"},
    {"打开串口", "打开串口", "Open Port"},
    {"关闭串口", "关闭串口", "Close Port"},
    {"校验", "校验", "parity"},
    {"奇校验", "奇校验", "Odd"},
    {"偶校验", "偶校验", "Even"},
    {"无校验", "无校验", "None"},
    {"数据位", "数据位", "data bits"},
    {"停止位", "停止位", "stop bits"},
    {"更多设置", "更多设置", "more setting"},
    // Page 5 (waveform)
    {"tab5标题", "波形显示", "Wave"},
    {"产品型号", "型号：", "Model:"},
    {"硬件版本", "硬件版本：", "HW Ver:"},
    {"固件版本", "固件版本：", "SW Ver:"},
    {"回波时间", "回波时间：", "FlightTime:"},
    {"回波距离", "回波距离：", "Distance:"},
    {"信号质量", "信号质量：", "SigQual:"},
    {"回波个数", "回波个数：", "EchoNum:"},
    {"盲区", "盲区：", "Blind:"},
    {"旁瓣", "旁瓣：", "sidelobe:"},
    {"增益", "增益：", "Gain:"},
    {"底噪", "底噪：", "Noise:"},
    {"处理值", "处理值：", "FiltVal:"},
    {"实时值", "实时值：", "RealVal:"},
    {"温度", "温度：", "TEMP:"},
    {"起始时间", "起始时间：", "Starting time:"},
    {"智能", "智能", "Auto"},
    {"压缩", "压缩", "Reduce"},
    {"最大化", "最大化", "MAX"},
    {"上一页", "上一页", "Back"},
    {"下一页", "下一页", "Next"},
    {"安装模式", "安装模式", "InstallMode"},
    // Page 4 (firmware upgrade)
    {"tab4标题", "固件升级", "Firmware Upgrade"},
    {"参数设置", "参数设置", "Parameter Setting"},
    {"下载地址", "下载地址", "Address"},
    {"数据长度", "数据长度", "Package Len"},
    {"固件升级", "固件升级", "Firmware Upgrade"},
    {"选择文件", "选择文件", "File"},
    {"烧录速度", "烧录速度", "Speed"},
    {"默认", "默认", "Default"},
    {"中", "中", "Middle"},
    {"高", "高", "High"},
    {"调速", "调速", "SpeedCtrl"},
    {"续存", "续存", "continue"},
    {"下载", "下载", "program"},
    {"停止", "停止", "Stop"},
    {"传感器信息", "传感器信息", "Information"},
    {"查询", "查询", "Query"},
    {"软件版本", "软件版本：", "SW Ver:"},
    {"烧录耗时", "烧录耗时：", "Program Time："},
    {"传感器没有响应", "传感器没有响应", "The sensor did not respond"},
    {"状态码", "状态码：", "status code: "},
    {"包数过多", "文件超过65535包，请选择更长的数据长度",
     "Too many packets (over 65535): choose a longer package length"},
    {"秒", "秒", "Sec"},
    // Page 3 (serial assistant)
    {"tab3标题", "串口助手", "Serial Assistant"},
    {"接收", "接收", "Receive"},
    {"清空接收区", "清空接收区", "Clean Rev"},
    {"HEX显示", "HEX显示", "HEX Show"},
    {"保存数据", "保存数据", "SaveData"},
    {"接收到停止", "接收到停止", "Stop sending when received"},
    {"发送", "发送", "Send"},
    {"HEX发送", "HEX发送", "HEX Send"},
    {"定时发送", "定时发送", "SendEvery"},
    {"清空发送区", "清空发送区", "Clean Send"},
    {"末尾加校验", "末尾加校验", "Add Verify"},
    // Page 2 (parameter setting) and the status prefix shared with page 4
    {"tab2标题", "参数设置", "Parameter Setting"},
    {"开关量", "开关量", "Digital Outputs"},
    {"门限值", "门限值mm", "Threshold mm"},
    {"输出极性", "输出极性", "Polarity"},
    {"正输出", "正输出", "High"},
    {"负输出", "负输出", "Low"},
    {"设置", "设置", "Set"},
    {"设置中...", "设置中...", "Setting..."},
    {"已停止", "已停止", "stopped"},
    {"门限值设置成功", "门限值设置成功", "Threshold value set successfully"},
    {"输出极性设置成功", "输出极性设置成功", "Polarity set successfully"},
    {"状态", "状态：", "Status: "},
    {"调频模式", "调频模式", "Frequency regulator"},
    {"自动选频", "自动选频", "Auto"},
    {"手动选频", "手动选频", "Custom"},
    {"恢复默认", "恢复默认", "Default"},
    {"恢复默认成功", "恢复默认成功", "Default restoration succeeded"},
    {"恢复默认失败", "恢复默认失败", "Default restoration failed"},
    {"查询频率", "查询频率", "Fre Query"},
    {"查询中", "查询中", "Quering"},
    {"查询成功", "查询成功", "Query is successful"},
    {"选频中", "选频中", "setting"},
    {"选频成功", "选频成功", "Successfully set"},
    {"选频失败", "选频失败", "Setup failed"},
    {"当前频率", "当前频率", "Frequency "},
    {"状态显示", "状态显示：", "State:"},
    // Page 1 (Modbus), the model editor and the Modbus write dialog
    {"tab1标题", "modbus协议", "Modbus Protocol"},
    {"寄存器地址", "寄存器地址", "Reg Address"},
    {"名称", "名称", "Name"},
    {"值", "值", "Value"},
    {"型号", "型号", "Model"},
    {"从机地址", "从机地址", "Slave Addr"},
    {"超时ms", "超时ms", "Timeout ms"},
    {"数据", "数据", "Data"},
    {"添加型号", "添加型号", "Add Model"},
    {"寄存器数", "寄存器数", "RegNum"},
    {"寄存器类型", "寄存器类型", "Reg Type"},
    {"寄存器名称", "寄存器名称", "Reg Name"},
    {"只读", "只读", "RO"},
    {"读写", "读写", "RW"},
    {"保存名称", "保存名称", "Save Name"},
    {"保存", "保存", "Save"},
    {"发送中...", "发送中...", "Sending..."},
    // Page 0 (distance) and the protocol dialog
    {"tab0标题", "测量值", "Distance"},
    {"通讯协议", "通讯协议", "Protocol"},
    {"模组地址", "模组地址", "Address"},
    {"触发周期", "触发周期ms", "period ms"},
    {"触发指令", "触发指令", "Command"},
    {"数据个数", "数据个数", "Data num"},
    {"高位在前", "高位在前", "Big endian"},
    {"低位在前", "低位在前", "Little endian"},
    {"数据起始位置", "数据起始位置", "Data index"},
    {"触发", "触发", "Trip"},
    {"确定", "确定", "OK"},
    {"取消", "取消", "Cancel"},
    {"自动串口", "自动串口", "Uart Auto"},
    {"受控串口", "受控串口", "Uart Ctrl"},
    {"modbus", "modbus监控", "modbus"},
    {"QXV协议", "QXV协议", "QXV Protocol"},
    {"一拖四自动", "一拖四自动", "Four in one auto"},
    {"一拖四受控", "一拖四受控", "Four in one ctrl"},
    {"modbus实时值", "modbus实时值", "modbus realtime"},
    {"modbus处理值", "modbus处理值", "modbus filter"},
    {"自定义协议", "自定义协议", "custom"},
    // What the program adds beside the fixed texts: stale values and unanswered requests
    {"无应答起始", "自 %1 起无应答", "no answer since %1"},
    {"尚无应答", "尚无应答", "no answer yet"},
    {"未应答次数", "未应答：%1", "unanswered: %1"},
    {"等待信息应答", "等待传感器的信息应答…", "Waiting for the sensor's information reply…"},
    {"等待波形应答", "等待传感器的波形应答…", "Waiting for the sensor's waveform reply…"},
    // The distance trend window
    {"趋势图", "趋势图", "Trend"},
    {"时间窗口", "时间窗口", "Window"},
    {"10秒", "10秒", "10 s"},
    {"30秒", "30秒", "30 s"},
    {"1分钟", "1分钟", "1 min"},
    {"5分钟", "5分钟", "5 min"},
    {"10分钟", "10分钟", "10 min"},
    {"30分钟", "30分钟", "30 min"},
    {"1小时", "1小时", "1 h"},
    {"暂停", "暂停", "Pause"},
    {"继续", "继续", "Resume"},
    {"统计复位", "统计复位", "Reset statistics"},
    {"导出CSV", "导出CSV", "Export CSV"},
    {"导出图片", "导出图片", "Export PNG"},
    {"通道", "通道", "Channel"},
    {"范围", "范围", "Range"},
    {"读数", "读数", "Readings"},
    {"速率", "速率/秒", "Rate /s"},
    {"最小值", "最小值", "Min"},
    {"最大值", "最大值", "Max"},
    {"平均值", "平均值", "Mean"},
    {"标准差", "标准差", "Std dev"},
    {"丢失", "丢失", "Missing"},
    {"丢失率", "丢失率", "Missing share"},
    {"窗口内", "窗口内", "Window"},
    {"复位以来", "复位以来", "Since reset"},
    {"时间(时分秒)", "时间 (时:分:秒)", "Time (hh:mm:ss)"},
    {"距离(mm)", "距离 (mm)", "Distance (mm)"},
    {"已保存", "已保存：", "Saved: "},
    {"保存失败", "保存失败：", "Could not save: "},
    // The sensor search (its button in the top bar and its dialog)
    {"搜索传感器", "搜索传感器", "Find Sensor"},
    {"端口", "端口", "Ports"},
    {"扫描地址", "扫描地址", "Scan addresses"},
    {"地址范围", "地址范围", "Addresses"},
    {"应答超时(ms)", "应答超时(ms)", "Reply timeout (ms)"},
    {"搜索", "搜索", "Search"},
    {"帧格式", "帧格式", "Framing"},
    {"协议", "协议", "Protocols"},
    {"地址", "地址", "Address"},
    {"硬件", "硬件", "Hardware"},
    {"固件", "固件", "Firmware"},
    {"读数(mm)", "读数(mm)", "Reading (mm)"},
    {"使用", "使用", "Use"},
    {"信息应答", "信息应答", "information"},
    {"引导程序", "引导程序", "bootloader"},
    {"正在搜索", "正在搜索 %1 波特率，已找到 %2 个", "Searching at %1 baud, %2 found"},
    {"搜索完成", "搜索完成，找到 %1 个", "Search done, %1 found"},
    {"未找到传感器", "未找到传感器：%1", "No sensor found: %1"},
    {"搜索已停止", "搜索已停止，找到 %1 个", "Search stopped, %1 found"},
    {"搜索端口失败", "端口 %1 搜索失败：%2", "Port %1 failed: %2"},
    {"服务器设定", "服务器设定", "server's"},
    {"正在以服务器波特率搜索", "正在以服务器设定的波特率搜索，已找到 %1 个",
     "Searching at the server's speed, %1 found"},
    {"服务器波特率", "%1 的波特率由服务器设定，只试了一种",
     "%1: its speed is set on the server, one speed tried"},
    {"跳过波特率", "跳过 %1 波特率：%2", "%1 baud skipped: %2"},
    {"请选择端口和波特率", "请选择端口、波特率并填写有效的地址范围",
     "Choose ports and speeds and a valid address range"},
};

// download_status_dict: progress of a firmware upgrade.
constexpr StatusRow kDownloadStatus[] = {
    {0, "状态显示", "Status Display"},
    {1, "下载中......", "Downloading......"},
    {2, "下载成功", "Download successfully"},
    {3, "下载失败", "Download failed"},
    {4, "已停止", "stopped"},
    {5, "正在握手......", "shaking hands..."},
    {6, "握手失败", "handshake failed"},
    {7, "请选择文件", "Please select file"},
    {8, "文件打开失败", "File opening failed"},
    {9, "串口打开失败", "Comport opening failed"},
    {10, "正在调速", "Ajusting Speed"},
    {11, "完成调速", "Ajusting Speed successfully"},
    {12, "正在恢复默认速率", "Restore Default Baudrate"},
    {13, "恢复默认速率成功", "Restore Default Baudrate successfully"},
    {14, "调速失败", "Ajusting Speed failed"},
    {15, "恢复默认失败", "Restore Default Baudrate failed"},
};

// check_sensor_info_dict: progress of a version query. Code 5 (version received) shows the
// sensor's version string instead, so its texts stay empty.
constexpr StatusRow kQueryStatus[] = {
    {0, "", ""},
    {1, "串口打开失败", "Comport opening failed"},
    {2, "查询中......", "Quering"},
    {3, "获取软件版本失败", "Failed to get software version"},
    {4, "已停止查询", "stoped"},
    {5, "", ""},
};

// handshake_error_sta_dict: error codes the bootloader reports, in stored order.
constexpr StatusRow kHandshakeError[] = {
    {1, "进入升级模式失败，请重试", "Failed to enter upgrade mode"},
    {17, "文件过小", "The file is too small"},
    {18, "分包大小选择错误", " Select package length error"},
    {5, "包号或包长度错误", "package num or package length error"},
    {7, "文件格式或内容出错", "file format or content error"},
    {9, "写文件出错", "Write file error"},
    {16, "文件过大", "The file is too big"},
    {31, "文件名错误，无法操作此文件", "file name error"},
    {255, "其他错误", "other error"},
};

// Both languages of one text, already decoded from UTF-8. Decoding happens once, while the tables
// are built; a lookup then hands out a QString that shares its data with the table instead of
// converting the literal again.
struct Pair {
    QString chinese;
    QString english;
};

// Any language other than kEnglish gives the Chinese text, so an out-of-range number such as 2 or
// -1 acts like 0 and cannot index past the pair.
QString pick(const Pair& pair, int language) {
    return language == kEnglish ? pair.english : pair.chinese;
}

// The hash serves the lookups but has no dependable order, so the keys are also kept in a list
// that preserves the order of kTexts for all_keys.
struct TextTable {
    QHash<QString, Pair> texts;
    QStringList keys;
};

const TextTable& text_table() {
    // Initialising a local static is thread-safe: when two threads make the first call together,
    // one builds the table and the other waits for it. The table is const afterwards, which is why
    // the readers need no lock; adding a way to change it later would require one.
    static const TextTable table = [] {
        TextTable t;
        for (const TextRow& row : kTexts) {
            const QString key = QString::fromUtf8(row.key);
            // Keys must be unique in kTexts. A second row with the same key would replace the
            // first one's texts here, while the list below would name the key twice, so the hash
            // and the list would no longer agree.
            t.texts.insert(key, {QString::fromUtf8(row.chinese), QString::fromUtf8(row.english)});
            t.keys.append(key);
        }
        return t;
    }();
    // The reference stays valid until the program's static objects are destroyed, so callers may
    // keep iterators into the table while they work.
    return table;
}

// Taking the array by reference lets the compiler deduce N, so the loop covers the whole table and
// a new row needs no count to be updated. A plain pointer would not compile here.
template <std::size_t N>
QHash<int, Pair> status_hash(const StatusRow (&rows)[N]) {
    QHash<int, Pair> hash;
    for (const StatusRow& row : rows) {
        // Codes must be unique within one table: a later row with the same code would replace the
        // earlier one. The same code may appear in different tables, since each has its own hash;
        // 1 is a running download in one and a port that failed to open in another.
        hash.insert(row.code, {QString::fromUtf8(row.chinese), QString::fromUtf8(row.english)});
    }
    return hash;
}

// Each status table has its own static hash, built on the first lookup that needs it under the
// same thread-safe rule as text_table. Asking for a download status therefore does not build the
// query or handshake tables.
const QHash<int, Pair>& download_status() {
    static const QHash<int, Pair> hash = status_hash(kDownloadStatus);
    return hash;
}

const QHash<int, Pair>& query_status_table() {
    static const QHash<int, Pair> hash = status_hash(kQueryStatus);
    return hash;
}

const QHash<int, Pair>& handshake_error() {
    static const QHash<int, Pair> hash = status_hash(kHandshakeError);
    return hash;
}

// Shared by the three status lookups. An empty result is ambiguous: query code 5 has a row with
// empty texts, and a code without a row also gives an empty string. A caller that must tell them
// apart asks the matching has_ function, which is true for query code 5 and false for 6.
QString status_text(const QHash<int, Pair>& hash, int code, int language) {
    // constFind gives a read-only iterator and inserts nothing for an unknown code.
    const auto it = hash.constFind(code);
    return it == hash.constEnd() ? QString() : pick(*it, language);
}

}  // namespace

// The key is an identifier and need not equal the Chinese text. For example, \"波特率\" gives \"
// 波特率\" with two leading blanks in Chinese and \"Baudrate\" in English. The match is exact, so
// passing a displayed text back in as a key can miss its row.
QString text_for(const QString& key, int language) {
    const TextTable& table = text_table();
    const auto it = table.texts.constFind(key);
    // A missing key comes back unchanged in both languages, so a misspelt key shows up on screen
    // as itself, even in the English interface.
    return it == table.texts.constEnd() ? key : pick(*it, language);
}

// Comparing the result of text_for with the key cannot replace this check: \"打开串口\" is in the
// table and its Chinese text equals the key.
bool has_key(const QString& key) {
    return text_table().texts.contains(key);
}

QStringList all_keys() {
    // Returned by value, so a caller may sort or edit its list without changing the table's order.
    return text_table().keys;
}

bool has_download_status(int code) {
    return download_status().contains(code);
}

// With language 1, code 2 gives \"Download successfully\"; code 16 has no row and gives an empty
// text.
QString download_status_text(int code, int language) {
    return status_text(download_status(), code, language);
}

bool has_query_status(int code) {
    return query_status_table().contains(code);
}

// Code 5 comes back empty by design, so a caller showing a received version has to compose that
// line itself, as UpgradePage::show_statuses does before it falls back to this lookup.
QString query_status_text(int code, int language) {
    return status_text(query_status_table(), code, language);
}

bool has_handshake_error(int code) {
    return handshake_error().contains(code);
}

// These codes have gaps: 17 gives \"The file is too small\" in English, while 2 has no row and
// gives an empty text, so a caller has to handle a code that is not listed.
QString handshake_error_text(int code, int language) {
    return status_text(handshake_error(), code, language);
}

QList<int> handshake_error_codes() {
    QList<int> codes;
    // Reads the array and not the hash, whose iteration order is unspecified. The result is 1, 17,
    // 18, 5, 7, 9, 16, 31, 255, which is not ascending, so a caller must not run a binary search
    // on it.
    for (const StatusRow& row : kHandshakeError) {
        codes.append(row.code);
    }
    return codes;
}

}  // namespace texts
