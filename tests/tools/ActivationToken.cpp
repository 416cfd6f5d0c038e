// Asks the Wayland compositor named by $WAYLAND_DISPLAY for an activation token, as a launcher
// does for the program it starts, and prints it. Exit 1 when the compositor offers no
// activation (xdg-activation-v1) or gives no token.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The protocol's two interfaces, as wayland-scanner would write them (only what is used here:
// the requests up to get_activation_token and commit, and the token's one event).
extern const wl_interface kTokenInterface;
const wl_interface* kNewToken[] = {&kTokenInterface};
const wl_interface* kNothing[] = {nullptr, nullptr};
const wl_message kActivationRequests[] = {
    {"destroy", "", kNothing},
    {"get_activation_token", "n", kNewToken},
};
const wl_interface kActivationInterface = {"xdg_activation_v1", 1, 2,
                                           kActivationRequests, 0, nullptr};
const wl_message kTokenRequests[] = {
    {"set_serial", "uo", kNothing}, {"set_app_id", "s", kNothing}, {"set_surface", "o", kNothing},
    {"commit", "", kNothing},       {"destroy", "", kNothing},
};
const wl_message kTokenEvents[] = {{"done", "s", kNothing}};
const wl_interface kTokenInterface = {
    "xdg_activation_token_v1", 1, 5, kTokenRequests, 1, kTokenEvents};

wl_proxy* activation = nullptr;
std::string token;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, kActivationInterface.name) == 0)
        activation =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kActivationInterface, 1));
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {global, globalRemove};

void done(void*, wl_proxy*, const char* value) {
    token = value;
}
struct TokenListener {
    void (*done)(void*, wl_proxy*, const char*);
};
TokenListener tokenListener = {done};

} // namespace

int main(int argc, char** argv) {
    const char* appId = argc > 1 ? argv[1] : nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (!activation) {
        std::fprintf(stderr, "the compositor offers no xdg-activation-v1\n");
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        return 1;
    }
    wl_proxy* request = wl_proxy_marshal_constructor(activation, 1, &kTokenInterface, nullptr);
    wl_proxy_add_listener(request, reinterpret_cast<void (**)(void)>(&tokenListener), nullptr);
    if (appId)
        wl_proxy_marshal(request, 1, appId);
    wl_proxy_marshal(request, 3);
    while (token.empty() && wl_display_dispatch(display) >= 0) {
    }
    wl_proxy_destroy(request);
    wl_proxy_destroy(activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (token.empty())
        return 1;
    std::printf("%s\n", token.c_str());
    return 0;
}
