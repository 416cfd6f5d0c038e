#pragma once

// The parts behind AuthService, shared by its façade and its sign-in flows.

#include "platform/Async.h"
#include "services/AccountsRestClient.h"
#include "services/AuthService.h"
#include "services/AuthTokenStore.h"
#include "services/FirebaseService.h"

#include <functional>
#include <utility>

template <typename T>
void deliverResult(QObject* context, const std::function<void(Result<T>)>& done, Result<T> result) {
    if (!done)
        return;
    deliverTo(context, [done, result = std::move(result)]() { done(result); });
}

struct AuthService::Impl {
    explicit Impl(AuthService* owner)
        : q(owner)
        , accounts(owner)
        , tokens(accounts) {}

    AuthService* q;
    FirebaseService firebase;
    AccountsRestClient accounts;
    AuthTokenStore tokens;
    // The running sign-in's "remember me": the profile's saved edits rewrite the saved session
    // only when the student chose to keep it (a restored session was kept by definition).
    bool keepsSession = false;

    // The three sign-in flows, each a chain of named steps, and what they share.
    struct Flow;
    struct PasswordSignIn;
    struct SignUp;
    struct GoogleSignIn;

    void installTokenProvider();
    // Common ending of the three sign-in flows.
    void completeSignIn(const UserModel& user, const QString& successLine, bool keepSession);
    static bool online();
};
