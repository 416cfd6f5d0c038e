#include "platform/RouteWatch.h"

#include <QFile>
#include <QSocketNotifier>

#include <optional>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Announcements come in bursts (a link going down withdraws several routes): one read after
// the burst is enough.
constexpr int kSettleMs = 50;

QByteArray readProc(const char* path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool usableFlags(const QByteArray& hex) {
    bool ok = false;
    const uint flags = hex.toUInt(&ok, 16);
    return ok && (flags & RTF_UP) && !(flags & RTF_REJECT);
}

// One dump of the kernel's routes of `family`: whether it holds a usable default route, or
// nothing when the kernel could not be asked.
std::optional<bool> dumpHasDefaultRoute(unsigned char family) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return std::nullopt;
    const timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
        close(fd);
        return std::nullopt;
    }
    bool found = false;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            close(fd);
            return std::nullopt;
        }
        const size_t total = size_t(got);
        for (size_t at = 0; at + sizeof(nlmsghdr) <= total;) {
            auto* h = reinterpret_cast<nlmsghdr*>(buffer + at);
            if (h->nlmsg_len < sizeof(nlmsghdr) || at + h->nlmsg_len > total)
                break;
            at += NLMSG_ALIGN(h->nlmsg_len);
            if (h->nlmsg_type == NLMSG_DONE) {
                close(fd);
                return found;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                close(fd);
                return std::nullopt;
            }
            if (h->nlmsg_type != RTM_NEWROUTE)
                continue;
            const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(h));
            if (route->rtm_dst_len == 0 && route->rtm_type == RTN_UNICAST &&
                route->rtm_table == RT_TABLE_MAIN &&
                !(route->rtm_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD)))
                found = true;
        }
    }
}

} // namespace

RouteWatch::RouteWatch(Mode mode, QObject* parent)
    : QObject(parent)
    , m_mode(mode) {
    if (mode == Mode::Kernel) {
        m_socket = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        sockaddr_nl groups{};
        groups.nl_family = AF_NETLINK;
        groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (m_socket >= 0 &&
            bind(m_socket, reinterpret_cast<sockaddr*>(&groups), sizeof groups) == 0) {
            m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this,
                    &RouteWatch::drainAnnouncements);
        } else if (m_socket >= 0) {
            close(m_socket);
            m_socket = -1;
        }
    }
    if (m_notifier) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kSettleMs);
    } else {
        m_mode = Mode::Proc;
        m_timer.setInterval(kPollMs);
        m_timer.start();
    }
    connect(&m_timer, &QTimer::timeout, this, &RouteWatch::readTable);
    m_hasDefaultRoute = false;
    readTable();
}

RouteWatch::~RouteWatch() {
    // The notifier goes first: it must not watch a descriptor that is closed (and perhaps
    // handed out again).
    delete m_notifier;
    m_notifier = nullptr;
    if (m_socket >= 0)
        close(m_socket);
}

bool RouteWatch::linkHasCarrier(const QByteArray& link) {
    // The link's running flag is its operational state, which needs carrier. Asked through a
    // socket, it is the link of the namespace the program runs in, as the tables are.
    ifreq request{};
    if (link.isEmpty() || size_t(link.size()) >= sizeof request.ifr_name)
        return true;
    std::memcpy(request.ifr_name, link.constData(), size_t(link.size()));
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const bool asked = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    close(fd);
    return !asked || (request.ifr_flags & IFF_RUNNING);
}

bool RouteWatch::defaultRouteIn(const QByteArray& ipv4Table, const QByteArray& ipv6Table,
                                const std::function<bool(const QByteArray&)>& hasCarrier) {
    // A route with no link ("*") leads nowhere: an IPv4 "blackhole" is written so, up and
    // without the reject flag that "unreachable" and "prohibit" carry.
    const auto usable = [&hasCarrier](const QByteArray& flags, const QByteArray& link) {
        return usableFlags(flags) && link != "*" && hasCarrier(link);
    };
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., after a header line.
    const QList<QByteArray> v4 = ipv4Table.split('\n');
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> f = v4.at(i).simplified().split(' ');
        if (f.size() >= 8 && f.at(1) == "00000000" && f.at(7) == "00000000" &&
            usable(f.at(3), f.at(0)))
            return true;
    }
    // Destination, its length, source, its length, next hop, metric, use, refs, flags, iface.
    // The kernel marks every IPv6 route that only refuses, "blackhole" among them, rejecting.
    for (const QByteArray& line : ipv6Table.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 10 && f.at(0) == QByteArray(32, '0') && f.at(1) == "00" &&
            usable(f.at(8), f.at(9)))
            return true;
    }
    return false;
}

void RouteWatch::drainAnnouncements() {
    // What changed is not read from the announcement: the table is read whole afterwards.
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t got = recv(m_socket, buffer, sizeof buffer, 0);
        if (got > 0 || (got < 0 && (errno == EINTR || errno == ENOBUFS)))
            continue; // ENOBUFS: announcements were lost, and the read below covers them
        break;
    }
    if (!m_timer.isActive())
        m_timer.start();
}

void RouteWatch::readTable() {
    bool now = false;
    const std::optional<bool> v4 =
        m_mode == Mode::Kernel ? dumpHasDefaultRoute(AF_INET) : std::nullopt;
    const std::optional<bool> v6 =
        v4 && !*v4 ? dumpHasDefaultRoute(AF_INET6) : std::optional<bool>(false);
    if (v4 && v6)
        now = *v4 || *v6;
    else
        now = defaultRouteIn(readProc("/proc/net/route"), readProc("/proc/net/ipv6_route"),
                             &RouteWatch::linkHasCarrier);
    if (now == m_hasDefaultRoute)
        return;
    m_hasDefaultRoute = now;
    emit changed(now);
}
