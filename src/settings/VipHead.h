#pragma once

// The head of the VIP page: the own avatar with its ring and the name with
// its badges, or a plain VIP emblem while the tier is not in force. It reads
// the store's own profile at every paint, so a saved badge or ring shows as
// soon as the profile is reloaded.

#include <QWidget>

namespace settings {

class VipHead : public QWidget {
    Q_OBJECT
public:
    VipHead(bool vip, QWidget *parent);
    ~VipHead() override;

    bool vip() const { return m_vip; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_vip = false;
};

} // namespace settings
