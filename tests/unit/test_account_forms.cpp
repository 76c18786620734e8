// The settings dialogs' forms: the password checks before anything is sent,
// and the routing lists' save against the client state's writes.
#include <app_state/vpn_state.h>
#include <model/routing_policy.h>
#include <support/completion.h>
#include <support/detached.h>
#include <ui/settings/password_change_form.h>
#include <ui/settings/routing_policy_form.h>

#include <run_task.h>

#include <QSignalSpy>
#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The refusal for a new password that is too short as well as for one too long. The limits count
// UTF-8 bytes, not characters.
const QString lengthRefusal = u"新密码长度须为 12–256 个 UTF-8 字节"_s;

// A client state whose routing writes wait until the test lets them finish,
// and which records what they were given.
struct HeldWrites {
    // The policies the writer accepted, oldest first; a refused write is not among them.
    QList<RoutingPolicy> written;
    // What the latest write waits on. Each write replaces it, so finish one write before the next
    // begins.
    std::optional<Completion<void>> pending;
    bool refuse = false; // the next write fails, as on a read-only disk
    // Declared last so that it is destroyed first, while the members its writer uses still exist.
    std::unique_ptr<VpnState> state;

    // The writer keeps `this`, so the object must stay where it was built.
    HeldWrites()
    {
        VpnStateDependencies dependencies;
        dependencies.routingPolicyWriter = [this](RoutingPolicy policy) -> QCoro::Task<void> {
            // The exchange clears the flag as it reads it, so just one write fails. The throw
            // comes before the append, which keeps refused policies out of `written`.
            if (std::exchange(refuse, false))
                throw std::runtime_error("read-only disk");
            written.append(policy);
            pending.emplace();
            // The write counts as running from here until finishWrite().
            co_await pending->wait();
        };
        state = std::make_unique<VpnState>(false, std::move(dependencies));
    }

    // Needs a write that has started, since `pending` is empty before the first one. The event
    // loop then turns once, so that work posted by the resumed write has run before the test
    // looks.
    void finishWrite()
    {
        pending->resolve();
        QCoreApplication::processEvents();
    }
};

} // namespace

class AccountFormsTest : public QObject {
    Q_OBJECT
private slots:
    void passwordChecksStopAtTheFirstObjection_data();
    void passwordChecksStopAtTheFirstObjection();
    void aRefusedPasswordSendsNothing();
    void aBadListLineIsShownAndNothingIsStored();
    void aFailedWriteKeepsTheTextAndBlamesTheStorage();
    void saveWaitsWhileAnyRoutingWriteRuns();
    void savingKeepsThePresetInForce();
    void restoredDefaultsAreNotStoredUntilSaved();
};

// An empty objection means the passwords are accepted. Several rows break two rules at once, which
// pins the order: current password missing, length, same as the current one, confirmation.
void AccountFormsTest::passwordChecksStopAtTheFirstObjection_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("objection");

    const QString chinese4 = u"密码安全"_s;       // 12 bytes in UTF-8
    const QString chinese86 = QString(86, u'密'); // 258 bytes
    // 85 × 3 + 1 = 256 bytes, exactly the upper limit, which is still accepted.
    const QString bytes256 = QString(85, u'密') + u'a';
    // The new password is also too short at 5 bytes, yet the missing current one is named.
    QTest::newRow("no current password, before the length") << u""_s << u"short"_s << u"short"_s << u"请输入当前密码"_s;
    QTest::newRow("11 ASCII characters") << u"old-password"_s << u"abcdefghijk"_s << u"abcdefghijk"_s << lengthRefusal;
    // Four characters pass because 4 × 3 = 12 bytes, the lower limit.
    QTest::newRow("4 Chinese characters are 12 bytes") << u"old-password"_s << chinese4 << chinese4 << u""_s;
    QTest::newRow("256 bytes") << u"old-password"_s << bytes256 << bytes256 << u""_s;
    QTest::newRow("86 Chinese characters are 258 bytes")
        << u"old-password"_s << chinese86 << chinese86 << lengthRefusal;
    // Two spaces and ten letters make 12 bytes, so trimming would turn this into a refusal. A
    // current password of one space counts as filled in.
    QTest::newRow("spaces count and are kept") << u" "_s << u"  abcdefghij"_s << u"  abcdefghij"_s << u""_s;
    // At 13 bytes the length is fine, and the confirmation differs too, so this row shows which of
    // the two remaining checks comes first.
    QTest::newRow("same as the current one, before the confirmation")
        << u"same-password"_s << u"same-password"_s << u"other"_s << u"新密码不能与当前密码相同"_s;
    QTest::newRow("confirmation differs by a trailing space")
        << u"old-password"_s << u"new-password"_s << u"new-password "_s << u"两次输入的新密码不一致"_s;
}

void AccountFormsTest::passwordChecksStopAtTheFirstObjection()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirmation);
    QFETCH(QString, objection);
    QCOMPARE(PasswordChangeForm::objection(current, next, confirmation), objection);
}

void AccountFormsTest::aRefusedPasswordSendsNothing()
{
    VpnState state(false); // signed out: a change that reached it would fail with its own text
    PasswordChangeForm form;
    form.setState(&state);
    // Moves a field away from its initial state, so that a refusal which reset the form would show
    // below.
    form.toggleShown(PasswordChangeForm::Field::Next);
    form.submit(u"old-password"_s, u"abcdefghijk"_s, u"abcdefghijk"_s);
    // Read without turning the event loop: the refusal must be there as soon as submit() returns.
    QCOMPARE(form.error(), lengthRefusal);
    QVERIFY(!form.saving());
    QVERIFY(form.nextShown()); // a refusal leaves the fields as they were
    QCOMPARE(form.saveLabel(), u"保存密码"_s);
}

void AccountFormsTest::aBadListLineIsShownAndNothingIsStored()
{
    HeldWrites writes;
    RoutingPolicyForm form;
    form.setState(writes.state.get());
    QSignalSpy saved(&form, &RoutingPolicyForm::saved);
    form.setDomainText(u"example.com\n\nnot a domain\n"_s);
    form.save();
    // The blank second line is counted, so the number matches the line the user sees in the
    // editor.
    QCOMPARE(form.error(), u"域名列表第 3 行格式无效"_s);
    QVERIFY(!form.saving());
    // A refusal does not block the button: the user can correct the line and save again.
    QVERIFY(form.canSave());
    QVERIFY(writes.written.isEmpty());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(form.domainText(), u"example.com\n\nnot a domain\n"_s); // the user's text stays
}

void AccountFormsTest::aFailedWriteKeepsTheTextAndBlamesTheStorage()
{
    HeldWrites writes;
    RoutingPolicyForm form;
    form.setState(writes.state.get());
    QSignalSpy saved(&form, &RoutingPolicyForm::saved);
    writes.refuse = true;
    form.setDomainText(u"example.org"_s);
    form.save();
    // Turns the event loop until the text appears, so the failure need not arrive within save().
    // The form shows its own text, not the exception's.
    QTRY_COMPARE(form.error(), u"无法保存分流规则，请检查本机应用存储权限。"_s);
    QVERIFY(!form.saving());
    QCOMPARE(form.domainText(), u"example.org"_s);
    QCOMPARE(saved.count(), 0);
}

void AccountFormsTest::saveWaitsWhileAnyRoutingWriteRuns()
{
    HeldWrites writes;
    RoutingPolicyForm form;
    form.setState(writes.state.get());
    QSignalSpy saved(&form, &RoutingPolicyForm::saved);

    // A preset change from the selector is writing: a save now would be
    // dropped by the state, so the form does not offer one.
    runDetached(writes.state->setRoutingPreset(RoutingPreset::global), [](std::exception_ptr) {});
    // The state's write has already begun inside runDetached() and is held, so the form must see
    // it at once.
    QVERIFY(!form.canSave());
    form.save();
    // The one write is the selector's; the form's save() was ignored.
    QCOMPARE(writes.written.size(), 1);
    writes.finishWrite();
    QVERIFY(form.canSave());
    // The end of a write the form did not start must not be reported as its own save.
    QCOMPARE(saved.count(), 0);

    // Its own save: disabled, with the button's text, until it ends.
    form.setDomainText(u"example.org"_s);
    form.save();
    QVERIFY(form.saving());
    QVERIFY(!form.canSave());
    QCOMPARE(form.saveLabel(), u"正在保存"_s);
    form.save();
    // The selector's write and the form's first save; the second click added none.
    QCOMPARE(writes.written.size(), 2);
    writes.finishWrite();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(writes.state->routing().routingPolicy().domains(), QStringList{u"example.org"_s});
}

void AccountFormsTest::savingKeepsThePresetInForce()
{
    HeldWrites writes;
    // Puts a preset in force before the form exists. The form only edits the lists, so its save
    // has to carry this preset along.
    runDetached(writes.state->setRoutingPreset(RoutingPreset::bypassChina), [](std::exception_ptr) {});
    writes.finishWrite();
    RoutingPolicyForm form;
    form.setState(writes.state.get());
    // Both lines come down to example.com once the wildcard, the capitals and the final dot are
    // gone, so one entry is stored.
    form.setDomainText(u"*.Example.COM.\nexample.com"_s);
    form.setIpText(u"10.1.2.3/8"_s);
    form.save();
    writes.finishWrite();
    const RoutingPolicy &stored = writes.state->routing().routingPolicy();
    QCOMPARE(stored.preset(), RoutingPreset::bypassChina);
    QCOMPARE(stored.domains(), QStringList{u"example.com"_s});
    QCOMPARE(stored.ips(), QStringList{u"10.0.0.0/8"_s});

    // Reopened, the dialog shows the lists as stored.
    RoutingPolicyForm reopened;
    reopened.setState(writes.state.get());
    QCOMPARE(reopened.domainText(), u"example.com"_s);
    QCOMPARE(reopened.ipText(), u"10.0.0.0/8"_s);
}

void AccountFormsTest::restoredDefaultsAreNotStoredUntilSaved()
{
    HeldWrites writes;
    {
        RoutingPolicyForm form;
        form.setState(writes.state.get());
        // Stores lists of the user's own first, an empty address list included, so that there is
        // something for the defaults to overwrite by mistake.
        form.setDomainText(u"example.org"_s);
        form.setIpText({});
        form.save();
        writes.finishWrite();
    }
    // A copy, not a reference, or the last comparison would compare the state's policy with
    // itself.
    const RoutingPolicy before = writes.state->routing().routingPolicy();
    {
        RoutingPolicyForm form; // the dialog, closed with "取消" at the end of the scope
        form.setState(writes.state.get());
        form.setDomainText(u"bad entry"_s);
        // This save is refused and leaves an error, which restoring the defaults must clear.
        form.save();
        form.restoreDefaults();
        QCOMPARE(form.error(), QString());
        QCOMPARE(form.domainText(), defaultRoutingDomains().join(u'\n'));
        QCOMPARE(form.ipText(), defaultRoutingIps().join(u'\n'));
    }
    // Only the write from the first scope.
    QCOMPARE(writes.written.size(), 1);
    QCOMPARE(writes.state->routing().routingPolicy(), before);
}

// The writes need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(AccountFormsTest)

#include "test_account_forms.moc"
