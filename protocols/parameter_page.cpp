// Page 2: switch output and transmit frequency.
#include "app/app_context.h"
#include "link/singal_box.h"
#include "protocols/com_rev_data.h"

void ComRevData::parameter_cmd_step() {}

void ComRevData::parameter_reply_step(const QByteArray& buf, int len) {
    Q_UNUSED(buf);
    Q_UNUSED(len);
}

void SingalBox::kg_threshold_display(int state) {
    Q_UNUSED(state);
}
void SingalBox::kg_polarity_display(int state) {
    Q_UNUSED(state);
}
void SingalBox::fre_display(int succ, int fail, int step, int state, int frequency, int mode) {
    Q_UNUSED(succ);
    Q_UNUSED(fail);
    Q_UNUSED(step);
    Q_UNUSED(state);
    Q_UNUSED(frequency);
    Q_UNUSED(mode);
}
void SingalBox::fre_timeout_display() {}
