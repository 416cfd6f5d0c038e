// The three sign-in flows of AuthService: e-mail and password, account creation, and Google.
// Each flow is an object that lives while its requests are out; every step is one of its
// member functions, and every ending answers the caller once.

#include "services/AuthService.h"

#include "models/AppConstants.h"
#include "platform/Log.h"
#include "platform/UrlOpener.h"
#include "services/AuthError.h"
#include "services/AuthServiceImpl.h"
#include "services/AuthTexts.h"
#include "services/GoogleAuthHelper.h"

#include <QPointer>
#include <memory>
#include <utility>

namespace {

// Tags the log line that signInWithGoogle writes before it checks whether to refuse.
const QString kType = QStringLiteral("AuthService");

using UserResult = Result<UserModel>;
using Done = std::function<void(UserResult)>;

// The e-mail flows hand an AuthError on as it is and wrap everything else.
Error emailFlowFailure(const Error& error) {
    // An error that is already an AuthError passes through unchanged, so its own description
    // reaches the caller. Anything else is reworded through translateError into a custom
    // AuthError.
    if (AuthError::fromError(error))
        return error;
    return AuthError::custom(AuthService::translateError(error)).toError();
}

// The Google flow wraps every failure, its own ones included, except a browser that did not
// take the consent page, which the sign-in screen words as every link's failure.
Error googleFlowFailure(const Error& error) {
    // This error is left unwrapped so that UrlOpener::isNotOpenedError still recognises it further
    // up. Every other Google failure, cancellation included, becomes a custom AuthError.
    if (UrlOpener::isNotOpenedError(error))
        return error;
    return AuthError::custom(AuthService::translateError(error)).toError();
}

} // namespace

// What every flow holds: where the answer goes, and the tokens to put back when it fails
// after the new account's tokens were installed for its record request.
struct AuthService::Impl::Flow {
    Flow(Impl& d, QObject* context, Done done, bool keepSession)
        : d(d)
        , target(context)
        , done(std::move(done))
        , keepSession(keepSession) {}

    // Refuses before any request when the configuration is unusable (and, for the e-mail flows,
    // when offline). True when the caller has been answered.
    static bool refusedUpFront(QObject* context, const Done& done, bool needsNetwork) {
        // The configuration is checked first, so when both it and the network fail, the
        // configuration text is the one shown. The Google flow passes needsNetwork as false and is
        // never refused for being offline here.
        QString text = AuthService::configurationProblem();
        if (text.isEmpty() && needsNetwork && !online())
            text = AuthTexts::offlineRefusal();
        if (text.isEmpty())
            return false;
        // The refusal goes through deliverResult, which does nothing when done is empty and
        // otherwise posts the call through context.
        deliverResult(context, done, UserResult::failure(AuthError::custom(text).toError()));
        return true;
    }

    // Records the tokens in use before installing the account's new ones, so that failRestoring
    // can put them back. Each flow calls this once, just before its record request.
    void useTokens(const AuthTokens& fresh) {
        previous = d.tokens.current();
        d.tokens.replace(fresh);
    }
    // Used only on paths where useTokens has not yet run, so the store still holds the earlier
    // tokens and there is nothing to restore.
    void fail(const Error& error) {
        // target is a QPointer, so the context is read as it is at answer time rather than as it
        // was when the flow started.
        deliverResult(target.data(), done, UserResult::failure(error));
    }
    void failRestoring(const Error& error) {
        // Reinstalling the earlier tokens is also a replace, so a refresh started with the new
        // account's tokens becomes stale. previous is an empty AuthTokens when no one was signed
        // in.
        d.tokens.replace(previous);
        fail(error);
    }
    void succeed(const UserModel& user, const QString& successLine) {
        // completeSignIn runs before the answer, so the caller's callback already sees the
        // finished session.
        d.completeSignIn(user, successLine, keepSession);
        deliverResult(target.data(), done, UserResult::success(user));
    }

    Impl& d;
    QPointer<QObject> target;
    Done done;
    bool keepSession;
    // Default-constructed until useTokens fills it.
    AuthTokens previous;
};

// Every request callback captures shared_from_this, which keeps the flow alive until its last
// reply. The steps are the password request, then the record read with the new tokens, then the
// answer.
struct AuthService::Impl::PasswordSignIn : Flow, std::enable_shared_from_this<PasswordSignIn> {
    using Flow::Flow;

    void start(const QString& email, const QString& password) {
        d.accounts.signInWithPassword(
            email, password,
            [self = shared_from_this()](Result<AccountsRestClient::Account> account) {
                self->accountArrived(std::move(account));
            });
    }

    void accountArrived(Result<AccountsRestClient::Account> account) {
        if (!account.ok()) {
            fail(emailFlowFailure(account.error()));
            return;
        }
        // The record read is made with the new account's token.
        useTokens(account.value().tokens);
        d.firebase.fetchUser(account.value().uid, d.q,
                             [self = shared_from_this()](Result<std::optional<UserModel>> record) {
                                 self->recordArrived(std::move(record));
                             });
    }

    void recordArrived(Result<std::optional<UserModel>> record) {
        // A successful read that returns no record means the account exists but has no stored
        // profile, so it is reported as userNotFoundInFirestore. Both failure cases restore the
        // tokens, because useTokens has already run.
        if (!record.ok() || !record.value()) {
            failRestoring(record.ok() ? AuthError::userNotFoundInFirestore().toError()
                                      : emailFlowFailure(record.error()));
            return;
        }
        const UserModel user = *record.value();
        succeed(user, QStringLiteral("تسجيل دخول ناجح للمستخدم: ") + user.name);
    }
};

struct AuthService::Impl::SignUp : Flow, std::enable_shared_from_this<SignUp> {
    SignUp(Impl& d, QObject* context, Done done, QString name, QString email, QString phone,
           QString category)
        : Flow(d, context, std::move(done), true)
        , name(std::move(name))
        , email(std::move(email))
        , phone(std::move(phone))
        , category(std::move(category)) {}

    void start(const QString& password) {
        d.accounts.signUp(email, password,
                          [self = shared_from_this()](Result<AccountsRestClient::Account> account) {
                              self->accountCreated(std::move(account));
                          });
    }

    void accountCreated(Result<AccountsRestClient::Account> account) {
        if (!account.ok()) {
            fail(emailFlowFailure(account.error()));
            return;
        }
        // The new ID token is kept here as well, because deleteAccount needs it even after the
        // store's tokens have changed.
        fresh = account.value().tokens;
        useTokens(fresh);
        const QDateTime now = d.accounts.now();
        // The record's category appears twice, once on its own and once as the only entry of the
        // list. Both timestamps are the same now.
        const UserModel user(account.value().uid, name, email, phone, QStringLiteral("student"),
                             category, false, QStringList{category}, now, now);
        // user is captured by value, so the callback answers with exactly the record it tried to
        // save.
        d.firebase.saveUser(user, d.q, [self = shared_from_this(), user](VoidResult written) {
            self->recordWritten(user, std::move(written));
        });
    }

    void recordWritten(const UserModel& user, VoidResult written) {
        if (!written.ok()) {
            // The account goes again, so that the address can be registered once more.
            d.accounts.deleteAccount(
                fresh.idToken,
                [self = shared_from_this(), failure = emailFlowFailure(written.error())]() {
                    self->failRestoring(failure);
                });
            return;
        }
        succeed(user, QStringLiteral("إنشاء حساب ناجح للمستخدم: ") + name);
    }

    QString name, email, phone, category;
    AuthTokens fresh;
};

struct AuthService::Impl::GoogleSignIn : Flow, std::enable_shared_from_this<GoogleSignIn> {
    using Flow::Flow;

    void start() {
        GoogleAuthHelper::shared().signInWithGoogle(
            d.q, [self = shared_from_this()](Result<GoogleIdentity> google) {
                self->identityArrived(std::move(google));
            });
    }

    void identityArrived(Result<GoogleIdentity> google) {
        if (!google.ok()) {
            fail(googleFlowFailure(google.error()));
            return;
        }
        // identity is kept because createRecord falls back to its name and e-mail.
        identity = google.value();
        d.accounts.signInWithIdp(
            identity.idToken,
            [self = shared_from_this()](Result<AccountsRestClient::GoogleAccount> signedIn) {
                self->accountArrived(std::move(signedIn));
            });
    }

    void accountArrived(Result<AccountsRestClient::GoogleAccount> signedIn) {
        if (!signedIn.ok()) {
            fail(googleFlowFailure(signedIn.error()));
            return;
        }
        account = signedIn.value();
        useTokens(account.tokens);
        d.firebase.fetchUser(account.uid, d.q,
                             [self = shared_from_this()](Result<std::optional<UserModel>> read) {
                                 self->recordArrived(std::move(read));
                             });
    }

    void recordArrived(Result<std::optional<UserModel>> read) {
        // A failed read and a missing record differ here. Only a failed read ends the flow; a
        // missing record leads to a new one being created.
        if (!read.ok()) {
            failRestoring(googleFlowFailure(read.error()));
            return;
        }
        if (read.value()) {
            finish(*read.value());
            return;
        }
        createRecord();
    }

    // A first Google sign-in: the student's record is made from the account.
    void createRecord() {
        // The name falls back step by step. For example, if the account's name is empty and the
        // Google identity's name is "Sara", the record gets "Sara"; if both are empty, it gets
        // AppConstants::newUserName().
        const QString name = !account.name.isEmpty()    ? account.name
                             : !identity.name.isEmpty() ? identity.name
                                                        : AppConstants::newUserName();
        const QDateTime now = d.accounts.now();
        // The phone number is empty. The category is the first of academicCategories, and value(0)
        // gives an empty string when that list is empty. The category list starts out empty.
        const UserModel user(account.uid, name,
                             account.email.isEmpty() ? identity.email : account.email, QString(),
                             QStringLiteral("student"), AppConstants::academicCategories().value(0),
                             false, QStringList(), now, now);
        d.firebase.saveUser(user, d.q, [self = shared_from_this(), user](VoidResult written) {
            if (!written.ok()) {
                self->failRestoring(googleFlowFailure(written.error()));
                return;
            }
            self->finish(user);
        });
    }

    // Shared by returning and first-time Google users. Its success line ends with the account's
    // uid, not the name.
    void finish(const UserModel& user) {
        succeed(user, QStringLiteral("تم تسجيل المستخدم في Firebase Auth و Firestore بنجاح: ") +
                          account.uid);
    }

    GoogleIdentity identity;
    AccountsRestClient::GoogleAccount account;
};

void AuthService::signIn(const QString& email, const QString& password, QObject* context,
                         std::function<void(Result<UserModel>)> done) {
    // Without the flag, the session is kept.
    signIn(email, password, true, context, std::move(done));
}

void AuthService::signIn(const QString& email, const QString& password, bool keepSession,
                         QObject* context, std::function<void(Result<UserModel>)> done) {
    if (Impl::Flow::refusedUpFront(context, done, true))
        return;
    // The shared pointer made here is released once start returns; from then on, only the captured
    // copies in pending callbacks keep the flow alive.
    std::make_shared<Impl::PasswordSignIn>(*d, context, std::move(done), keepSession)
        ->start(email, password);
}

void AuthService::signUp(const QString& name, const QString& email, const QString& password,
                         const QString& phone, const QString& category, QObject* context,
                         std::function<void(Result<UserModel>)> done) {
    if (Impl::Flow::refusedUpFront(context, done, true))
        return;
    std::make_shared<Impl::SignUp>(*d, context, std::move(done), name, email, phone, category)
        ->start(password);
}

void AuthService::signInWithGoogle(QObject* context, std::function<void(Result<UserModel>)> done) {
    signInWithGoogle(true, context, std::move(done));
}

void AuthService::signInWithGoogle(bool keepSession, QObject* context,
                                   std::function<void(Result<UserModel>)> done) {
    // This line is logged before the refusal check, so it appears even when the flow is refused.
    Log::line(QStringLiteral("🔑"), kType,
              QStringLiteral("Launching Google System Browser Session..."));
    // Offline is not refused up front here; failures come from the browser step or the requests.
    if (Impl::Flow::refusedUpFront(context, done, false))
        return;
    std::make_shared<Impl::GoogleSignIn>(*d, context, std::move(done), keepSession)->start();
}
