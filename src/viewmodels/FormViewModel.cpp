/*
 * Stores the sign-in service the derived forms call; the caller keeps it alive.
 */
#include "viewmodels/FormViewModel.h"

FormViewModel::FormViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(authService) {}
