// Page 5: figures and identity of the sensor.
#include "app/app_context.h"
#include "link/singal_box.h"

void SingalBox::wave_data(const QVariantList& figures) {
    Q_UNUSED(figures);
}

void SingalBox::wave_info(const QVariantList& info) {
    Q_UNUSED(info);
}
