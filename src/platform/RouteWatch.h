#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

class QSocketNotifier;

// Whether the kernel's routing table holds a usable default route (IPv4 or IPv6): the path
// report where no network manager answers. A route through a link without carrier, or one
// that only refuses ("unreachable", "prohibit", "blackhole"), does not count.
//
// Kernel mode follows the kernel's route and link announcements (a netlink socket) and reads
// the table again as soon as one arrives. Where no such socket can be opened, and in Proc mode,
// /proc/net/route and /proc/net/ipv6_route are read every kPollMs instead, and the carrier of
// the link each default route names is asked of the link itself (linkHasCarrier).
class RouteWatch : public QObject {
    Q_OBJECT
public:
    enum class Mode { Kernel, Proc };
    static constexpr int kPollMs = 2000;

    // Reads the table at once; hasDefaultRoute() holds the answer from then on.
    explicit RouteWatch(Mode mode = Mode::Kernel, QObject* parent = nullptr);
    ~RouteWatch() override;

    bool hasDefaultRoute() const { return m_hasDefaultRoute; }
    // False when the kernel's announcements could not be followed and the table is polled.
    bool followsAnnouncements() const { return m_notifier != nullptr; }

    // The rule on the texts of /proc/net/route and /proc/net/ipv6_route; `hasCarrier` answers
    // for the link a default route names.
    static bool defaultRouteIn(const QByteArray& ipv4Table, const QByteArray& ipv6Table,
                               const std::function<bool(const QByteArray& link)>& hasCarrier);
    // Whether the link of that name is up with carrier. A link the question cannot be asked of
    // counts as having it: only a clear "no" withdraws its routes.
    static bool linkHasCarrier(const QByteArray& link);

signals:
    // Only when the answer changes.
    void changed(bool hasDefaultRoute);

private:
    void readTable();
    void drainAnnouncements();

    Mode m_mode;
    bool m_hasDefaultRoute = false;
    int m_socket = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_timer;
};
