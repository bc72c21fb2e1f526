// The practice user and the recording exam library of the host's start-up tests.
#include "host_app_fixture.h"

#include "dbsession.h"
#include "modal.h"
#include "users.h"

namespace hostapptest {

namespace {

int32_t recordClMain(void* window, int32_t patient, int32_t examDate, HostServices* table)
{
    // The call is recorded before the hook runs, so a ClUpdate or ClDestroy that arrives inside
    // the hook is listed after this ClMain.
    ExamRecorder& r = recorder();
    r.calls.push_back({ExamCall::Main, window, 0, patient, examDate});
    // Read here because the host sets the lock just before ClMain and calls DbLockISAM(0) once it
    // returns.
    r.lockModeInClMain = DbReadLockState();
    r.tableFilledInClMain = table && table->ReadPatientInfo && table->ReadExam && table->SaveExam &&
                            table->ReserveExam && table->ReleaseExam;
    r.table = table;
    if (r.duringClMain)
        r.duringClMain(window);
    // Cleared so that a test cannot use the host's table through the recorder after ClMain has
    // ended.
    r.table = nullptr;
    return 0;
}

uint8_t recordClUpdate(void* window, int32_t bringToFront, int32_t patient, int32_t examDate)
{
    ExamRecorder& r = recorder();
    r.calls.push_back({ExamCall::Update, window, bringToFront, patient, examDate});
    if (r.duringClUpdate)
        r.duringClUpdate(window);
    // The default 255 makes the host adopt the new patient and day; a test sets 0 to play a form
    // that refuses the switch.
    return r.updateAnswer;
}

int32_t recordClDestroy(void* window)
{
    recorder().calls.push_back({ExamCall::Destroy, window, 0, 0, 0});
    return 0;
}

} // namespace

ExamRecorder& recorder()
{
    // The entries are plain function pointers without a context argument, so they reach their
    // state through this one object.
    static ExamRecorder r;
    return r;
}

examhost::ExamLibraryEntries recordingEntries()
{
    return {&recordClMain, &recordClUpdate, &recordClDestroy};
}

} // namespace hostapptest

void HostAppFixture::SetUp()
{
    PracticeFixture::SetUp();
    hostapptest::recorder() = {};
    setRights({hostapptest::kExamModuleRight});
    ASSERT_TRUE(plr::setLoggedInUserId(QString::fromLatin1(hostapptest::kUserId)));
}

void HostAppFixture::TearDown()
{
    platform::setModalDriver({});
    // Also drops the hooks, which may capture locals of the finished test.
    hostapptest::recorder() = {};
    PracticeFixture::TearDown();
}

void HostAppFixture::setRights(const QList<int>& rights)
{
    plr::UserStore users;
    ASSERT_TRUE(users.load());
    users.put({QString::fromLatin1(hostapptest::kUserId), QStringLiteral("Dr One"), rights, {}});
    ASSERT_TRUE(users.save());
}
