#pragma once
// Sign-in routes of the test service (RoutesAuth.cpp) and the controls a test
// uses to play the phone that scans a QR code.
//
// State lives in the data member "auth" (so a seed can reset it):
//   "auth": {"qr": {token: {"status": "pending"|"confirmed"|"expired"|"used",
//                           "userId": id}},
//            "codes": {phone: code}, "smsCode": the code every start sends
//            (default "123456")}
// Users are matched by their "phone" member; a registration appends a user.
//
//   POST /api/auth/qr/create            {} -> {"token"}
//   GET  /api/auth/qr/poll/{token}      -> {"status": "pending"|"expired"}, or
//        {"status": "confirmed", "auth": {"accessToken", "refreshToken", "user"}}
//        once; then the token is used up and reads "expired"; unknown: 404
//   POST /api/auth/phone/start          {"phone"} -> {"userExists"}
//   POST /api/auth/phone/otp-login      {"phone", "code"} -> {"accessToken", "refreshToken", "user"}
//   POST /api/auth/phone/check-code     {"phone", "code"} -> {}
//   POST /api/auth/phone/otp-register   {"phone", "code", "displayName"} -> as otp-login
//   POST /api/auth/logout               {"refreshToken"} (signed) -> 204
//
// Over HTTP (unlogged):
//   POST /control/qr/confirm  {"token", "userId"} -> 204, 404 for a token never issued
//   POST /control/qr/expire   {"token"} -> 204

#include <QString>

class TestService;

// As if a phone signed in as userId had scanned the code of the token.
// False when the service never issued that token.
bool confirmQr(TestService &service, const QString &token, const QString &userId);
// The token's code runs out: its next poll reads "expired".
bool expireQr(TestService &service, const QString &token);
// The tokens issued so far, oldest first.
QStringList qrTokens(const TestService &service);
