// vantrell login, logout and whoami: the session the window keeps, from a terminal.
#include "commands.h"
#include "exit_codes.h"
#include "station.h"

#include "flows/sign_in_flow.h"
#include "util/json.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// Runs the three session commands on the AppState that a StationContext opens from the parsed
// arguments. Login rejects bad option combinations, proves that the credential store answers, ends
// any session still open, then fills a SignInFlow and submits it. The flow takes the input, but
// the outcome is read from the AppState fields, which are polled until they show a sign-in or the
// flow stops with an error. Login and logout flush the state before they print their result;
// whoami only reads. The limit below applies to each wait separately, so a phone login may use it
// twice.
constexpr std::chrono::seconds kRequestLimit{60};

// Without a credential store the session could not be kept: say so before
// the password is asked for.
QCoro::Task<> requireCredentialStore(StationContext& context) {
  try {
    // The token itself is thrown away: only whether the read completes matters here.
    auto probe = context.credentials().readToken();
    (void)co_await std::move(probe);
  } catch (const CliFailure&) {
    // A CliFailure already carries a message for the terminal, so it must not be replaced by the
    // general one below.
    throw;
  } catch (const std::exception&) {
    throw CliFailure(
        Station::tr("no credential store answered; keep the session in a file with --token-file FILE"));
  }
}

// Borrows the flow and the state across a suspension, so the caller must keep both alive until
// this task ends.
QCoro::Task<> awaitSignIn(SignInFlow& flow, const AppState& state) {
  // An error counts only once the flow is idle; one seen while a request is still running does not
  // end the wait.
  auto wait =
      waitUntil([&] { return state.fields().signedIn || (flow.error() && !flow.isBusy()); }, kRequestLimit);
  if (!co_await std::move(wait)) throw CliFailure(Station::tr("the service did not answer in time"));
  // The wait ends on success or on error, so the two are told apart here. A sign-in wins even if
  // the flow also holds an error.
  if (!state.fields().signedIn) throw CliFailure(flow.error().value_or(Station::tr("sign-in failed")));
}

// The JSON form writes signed_in as it stands and so also serves a signed-out state; the text form
// states a sign-in and must only be used after one.
void printAccount(const Console& console, const AppStateFields& fields, bool json) {
  if (json) {
    console.outLine(jsonText(Json{{"signed_in", fields.signedIn},
                                  {"server", ustr(fields.server)},
                                  {"username", ustr(fields.username)},
                                  {"name", ustr(fields.operatorName)},
                                  {"phone", ustr(fields.phone)},
                                  {"role", ustr(fields.role)},
                                  {"organization", ustr(fields.organizationName)}}));
    return;
  }
  console.outLine(
      Station::tr("Signed in to %1 as %2 (%3)").arg(fields.server, fields.username, fields.operatorName));
  if (!fields.role.isEmpty()) console.outLine(Station::tr("Role: %1").arg(fields.role));
  if (!fields.organizationName.isEmpty())
    console.outLine(Station::tr("Organization: %1").arg(fields.organizationName));
}

}  // namespace

QCoro::Task<int> runLogin(const Console& console, QStringList arguments) {
  const ParsedArgs args = parseArgs(
      arguments, stationOptions({{u"account"_s, true}, {u"phone"_s, true}, {u"password-stdin"_s, false}}));
  if (args.help) {
    console.out(loginHelp());
    co_return kExitOk;
  }
  requirePositional(args, {});
  const std::optional<QString> account = args.value(u"account"_s);
  const std::optional<QString> phone = args.value(u"phone"_s);
  // The option checks come before the context is opened, so a wrong command line fails without
  // touching the session.
  if (account && phone) throw UsageError(Station::tr("give either --account or --phone, not both"));
  if (phone && args.flag(u"password-stdin"_s))
    throw UsageError(Station::tr("--password-stdin goes with --account; a phone sign-in reads the code"));
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  // With neither option the account name has to be asked for, which needs a terminal on standard
  // input.
  if (!account && !phone && !terminal)
    throw UsageError(Station::tr("missing --account NAME or --phone NUMBER"));

  auto opening = StationContext::open(args, {});
  std::unique_ptr<StationContext> context = co_await std::move(opening);
  auto probe = requireCredentialStore(*context);
  co_await std::move(probe);
  AppState& state = context->state();
  // The old session has to be gone before the new attempt: awaitSignIn looks at signedIn, and a
  // value left over from the old session would end its wait at once.
  if (state.fields().signedIn) {
    auto out = state.logout();
    co_await std::move(out);
  }

  SignInFlow flow(state);
  if (phone) {
    flow.setMode(SignInFlow::Mode::phone);
    flow.setField(SignInFlow::Field::phone, *phone);
    flow.sendCode();
    auto sent = waitUntil([&] { return !flow.isBusy(); }, kRequestLimit);
    if (!co_await std::move(sent)) throw CliFailure(Station::tr("the service did not answer in time"));
    // Being idle does not prove that a code went out. No error but a countdown of 0 still counts
    // as not sent.
    if (flow.error() || flow.countdown() == 0)
      throw CliFailure(flow.error().value_or(Station::tr("the code was not sent")));
    // Goes to standard error, which leaves standard output to the account lines.
    console.errLine(Station::tr("A verification code was sent to %1.").arg(*phone));
    // Only a development service hands the code back.
    if (flow.devCode()) console.errLine(Station::tr("Development service code: %1").arg(*flow.devCode()));
    const QString code = readInputLine(console, Station::tr("Code: "), false).trimmed();
    flow.setField(SignInFlow::Field::code, code);
  } else {
    const QString name =
        account ? *account : readInputLine(console, Station::tr("Account: "), false).trimmed();
    // Not trimmed, unlike a typed account name or code, because spaces at either end may belong to
    // the password.
    QString password = readInputLine(console, Station::tr("Password: "), true);
    flow.setField(SignInFlow::Field::account, name);
    flow.setField(SignInFlow::Field::password, password);
    password.fill(u'\0');
  }
  flow.submit();
  auto signIn = awaitSignIn(flow, state);
  co_await std::move(signIn);
  // Finished before anything is printed, so a flush that throws is not preceded by a line claiming
  // success.
  auto flush = state.flush();
  co_await std::move(flush);
  printAccount(console, state.fields(), false);
  co_return kExitOk;
}

QCoro::Task<int> runLogout(const Console& console, QStringList arguments) {
  const ParsedArgs args = parseArgs(arguments, stationOptions({}));
  if (args.help) {
    console.out(logoutHelp());
    co_return kExitOk;
  }
  requirePositional(args, {});
  auto opening = StationContext::open(args, {});
  std::unique_ptr<StationContext> context = co_await std::move(opening);
  // Taken before logout changes the fields. A token left without a sign-in counts too: signedIn
  // false with a stored token still reports "Signed out."
  const bool was = context->fields().signedIn || !context->fields().token.isEmpty();
  auto out = context->state().logout();
  co_await std::move(out);
  auto flush = context->state().flush();
  co_await std::move(flush);
  console.outLine(was ? Station::tr("Signed out.") : Station::tr("Not signed in."));
  co_return kExitOk;
}

QCoro::Task<int> runWhoami(const Console& console, QStringList arguments) {
  const ParsedArgs args = parseArgs(arguments, stationOptions({{u"json"_s, false}}));
  if (args.help) {
    console.out(whoamiHelp());
    co_return kExitOk;
  }
  requirePositional(args, {});
  auto opening = StationContext::open(args, {});
  std::unique_ptr<StationContext> context = co_await std::move(opening);
  if (!context->fields().signedIn) {
    // A script gets the object with signed_in false on standard output, and the command still
    // fails through the exception below.
    if (args.flag(u"json"_s)) printAccount(console, context->fields(), true);
    const std::optional<UiText> notice = context->fields().notice;
    throw CliFailure(notice ? notice->toString() : Station::tr("not signed in"));
  }
  printAccount(console, context->fields(), args.flag(u"json"_s));
  co_return kExitOk;
}

}  // namespace vantrell::cli
