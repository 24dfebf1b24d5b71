#include "NBESentenceTranslation.h"
#include "NBEWorkspaceFixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Answers every HTTP request with 401, as a git host does without credentials.
class NBEUnauthorizedServer : public QObject
{
public:
    NBEUnauthorizedServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->setProperty("request", socket->property("request").toByteArray() +
                                                       socket->readAll());
                    if (!socket->property("request").toByteArray().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 401 Unauthorized\r\n"
                                  "WWW-Authenticate: Basic realm=\"git\"\r\n"
                                  "Content-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/you/site.git").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
};

// Points git's global configuration at a copy of the test's own while it
// lives.
class NBEGlobalGitConfig
{
public:
    explicit NBEGlobalGitConfig(const QString &path)
        : m_saved(qgetenv("GIT_CONFIG_GLOBAL"))
    {
        // Starts from the shared one, which holds the user's identity.
        NBETest::writeFile(path, NBETest::readFile(QFile::decodeName(m_saved)));
        qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(path));
    }
    ~NBEGlobalGitConfig() { qputenv("GIT_CONFIG_GLOBAL", m_saved); }

private:
    QByteArray m_saved;
};

const QString longSignInText(const QString &action)
{
    return action +
           QStringLiteral(" failed \u2014 the remote needs you to sign in, and Nabri Editor "
                          "doesn't store passwords. Set sign-in up once and it works from here "
                          "on:\n\n\u2022  Browser sign-in: choose \u201CSet Up Browser "
                          "Sign-In\u201D in the branch menu, then ") +
           action +
           QStringLiteral(" again.\n\u2022  Or use an SSH remote (git@github.com:you/repo.git) "
                          "with an SSH key in your agent.\n\nThen try ") +
           action + QStringLiteral(" again.");
}

} // namespace

class Remote : public NBEWorkspaceFixture
{
protected:
    QString bare;
    QString helper = NBEGitRemote::browserAuthHelperPath();

    void SetUp() override
    {
        NBEWorkspaceFixture::SetUp();
        bare = dir.filePath(QStringLiteral("origin.git"));
        NBETest::git(dir.path(), {QStringLiteral("init"), QStringLiteral("-q"),
                                  QStringLiteral("--bare"), bare});
    }

    void commit(const QString &dirPath, const QString &name, const QByteArray &text)
    {
        NBETest::writeFile(QDir(dirPath).filePath(name), text);
        NBETest::git(dirPath, {QStringLiteral("add"), name});
        NBETest::git(dirPath, {QStringLiteral("commit"), QStringLiteral("-qm"), name});
    }

    // A repository with `commits` commits on main, loaded.
    void loadRepository(int commits = 1,
                        const std::function<void(NBEWorkspaceEnvironment &)> &adjust = {})
    {
        git({QStringLiteral("init"), QStringLiteral("-q")});
        for (int i = 0; i < commits; ++i)
            commit(root, QStringLiteral("page%1.html").arg(i), "<p>\n");
        if (adjust)
            model = makeModel(adjust);
        load();
    }

    void addOrigin(const QString &url)
    {
        git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), url});
        NBETest::await(model->gitState().refresh());
    }

    // A clone of origin that pushes `count` commits the workspace lacks.
    void pushFromAnotherClone(int count)
    {
        const QString other = dir.filePath(QStringLiteral("other"));
        if (!QDir(other).exists())
            NBETest::git(dir.path(), {QStringLiteral("clone"), QStringLiteral("-q"), bare, other});
        for (int i = 0; i < count; ++i)
            commit(other,
                   QStringLiteral("other%1-%2.css").arg(QDateTime::currentMSecsSinceEpoch()).arg(i),
                   "a {}\n");
        NBETest::git(other, {QStringLiteral("push"), QStringLiteral("-q")});
    }

    // A published repository whose page0.html another clone changes and pushes.
    void publishThenChangePageElsewhere()
    {
        loadRepository(1);
        addOrigin(bare);
        NBETest::await(model->workspaceGit().push());
        const QString other = dir.filePath(QStringLiteral("other"));
        NBETest::git(dir.path(), {QStringLiteral("clone"), QStringLiteral("-q"), bare, other});
        commit(other, QStringLiteral("page0.html"), "<p>theirs</p>\n");
        NBETest::git(other, {QStringLiteral("push"), QStringLiteral("-q")});
    }

    QStringList config(const QStringList &args, const QString &in = {}) const
    {
        const auto result =
            NBETest::run(QStringLiteral("/usr/bin/git"),
                         QStringList{QStringLiteral("config")} + args, in.isEmpty() ? root : in);
        return QString::fromUtf8(result.out).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList localHelpers() const
    {
        return config({QStringLiteral("--local"), QStringLiteral("--get-all"),
                       QStringLiteral("credential.helper")});
    }
    // Git commands whose failure is expected or harmless.
    void tryGit(const QStringList &args) const
    {
        NBETest::run(QStringLiteral("/usr/bin/git"), args, root);
    }
    QString oauthHelperEntry() const { return QStringLiteral("!\"") + helper + u'"'; }

    QString writeOAuthFile(const QByteArray &json)
    {
        const QString path = dir.filePath(QStringLiteral("oauth.json"));
        NBETest::writeFile(path, json);
        return path;
    }
};

// --- Origin

TEST_F(Remote, OriginIsAddedThenChangedAndTheRepositoryPreparedForSignIn)
{
    const QString secretFile = writeOAuthFile(R"({"clientSecret": "s3cret"})");
    loadRepository(1, [&](NBEWorkspaceEnvironment &e) { e.oauthAppFile = secretFile; });
    EXPECT_FALSE(NBETest::await(model->workspaceGit().currentOriginURL()).has_value());

    // A token typed into the URL never shows in the status text.
    NBETest::await(model->workspaceGit().setOriginRemote(
        QStringLiteral("  https://me:ghp_token@github.com/you/site.git \n")));
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_EQ(model->workspaceGit().syncStatus(),
              QStringLiteral("Remote set \u00B7 github.com/you/site"));
    EXPECT_EQ(model->gitState().snapshot().remotes, QStringList{QStringLiteral("origin")});
    EXPECT_EQ(NBETest::await(model->workspaceGit().currentOriginURL()),
              QStringLiteral("https://me:ghp_token@github.com/you/site.git"));

    // No browser-capable helper was configured: the store helper comes first,
    // then the browser one, with the OAuth application's identity.
    EXPECT_EQ(localHelpers(), (QStringList{NBEGitRemote::storeHelper(), oauthHelperEntry()}));
    EXPECT_EQ(
        config({QStringLiteral("credential.https://github.com.oauthClientId")}).value(0).size(),
        20);
    EXPECT_EQ(config({QStringLiteral("credential.https://github.com.oauthClientSecret")}),
              QStringList{QStringLiteral("s3cret")});
    EXPECT_TRUE(model->gitState().snapshot().browserAuthConfigured);

    // Origin exists now: its URL is changed, nothing is added twice.
    NBETest::await(
        model->workspaceGit().setOriginRemote(QStringLiteral("git@github.com:you/other.git")));
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_EQ(model->workspaceGit().syncStatus(),
              QStringLiteral("Remote set \u00B7 github.com/you/other"));
    EXPECT_EQ(NBETest::await(model->workspaceGit().currentOriginURL()),
              QStringLiteral("git@github.com:you/other.git"));
    EXPECT_EQ(localHelpers(), (QStringList{NBEGitRemote::storeHelper(), oauthHelperEntry()}));
}

TEST_F(Remote, UnusableURLsAreRefusedBeforeGitRuns)
{
    const struct
    {
        const char *name;
        QString url;
        QString message;
    } cases[] = {
        {"empty", QString(), QStringLiteral("A remote URL can't be empty.")},
        {"blank", QStringLiteral(" \n\t "), QStringLiteral("A remote URL can't be empty.")},
        {"two lines", QStringLiteral("https://github.com/you/a.git\n[core]\nbare = true"),
         QStringLiteral("A remote URL can't contain line breaks or tabs.")},
        {"option", QStringLiteral("--upload-pack=touch /tmp/owned"),
         QStringLiteral("A remote URL can't begin with \u201C-\u201D.")},
        {"short option", QStringLiteral(" -u x"),
         QStringLiteral("A remote URL can't begin with \u201C-\u201D.")},
    };
    loadRepository();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model->clearErrorMessage();
        NBETest::await(model->workspaceGit().setOriginRemote(c.url));
        EXPECT_EQ(model->errorMessage(), c.message);
        EXPECT_TRUE(model->gitState().snapshot().remotes.isEmpty());
        EXPECT_TRUE(localHelpers().isEmpty());
        EXPECT_FALSE(model->workspaceGit().syncStatus().has_value());
    }

    // Git's own refusal is shown as git wrote it.
    addOrigin(bare);
    git({QStringLiteral("remote"), QStringLiteral("remove"), QStringLiteral("origin")});
    NBETest::await(model->workspaceGit().setOriginRemote(bare)); // the snapshot still lists origin
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("No such remote")))
        << model->errorMessage()->toStdString();
    EXPECT_TRUE(model->gitState().snapshot().remotes.isEmpty());
}

TEST_F(Remote, OutsideARepositoryNothingHappens)
{
    load();
    EXPECT_FALSE(NBETest::await(model->workspaceGit().currentOriginURL()).has_value());
    NBETest::await(model->workspaceGit().setOriginRemote(bare));
    NBETest::await(model->workspaceGit().setUpBrowserSignIn(false));
    NBETest::await(model->workspaceGit().pull());
    NBETest::await(model->workspaceGit().push());
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_FALSE(model->workspaceGit().syncStatus().has_value());
    EXPECT_FALSE(model->workspaceGit().isSyncing());
}

// --- Browser sign-in

TEST_F(Remote, ABrowserCapableHelperAlreadyConfiguredIsLeftAlone)
{
    git({QStringLiteral("init"), QStringLiteral("-q")});
    git({QStringLiteral("config"), QStringLiteral("credential.helper"), QStringLiteral("manager")});
    const QString secretFile = writeOAuthFile(R"({"clientSecret": "s3cret"})");
    model = makeModel([&](NBEWorkspaceEnvironment &e) { e.oauthAppFile = secretFile; });
    load();
    NBETest::await(model->workspaceGit().setOriginRemote(bare));
    EXPECT_EQ(localHelpers(), QStringList{QStringLiteral("manager")});
    EXPECT_TRUE(config({QStringLiteral("--get-regexp"), QStringLiteral("oauth")}).isEmpty());
}

TEST_F(Remote, SignInIsRegisteredOnceAndTheIdentityOnlyWithASecret)
{
    const struct
    {
        const char *name;
        QByteArray file; // empty: no file at all
        bool identity;
    } cases[] = {
        {"no file", {}, false},
        {"not json", "clientSecret = x", false},
        {"empty secret", R"({"clientSecret": ""})", false},
        {"secret not a string", R"({"clientSecret": 7})", false},
        {"secret", R"({"clientSecret": "abc"})", true},
    };
    git({QStringLiteral("init"), QStringLiteral("-q")});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tryGit({QStringLiteral("config"), QStringLiteral("--unset-all"),
                QStringLiteral("credential.helper")});
        tryGit({QStringLiteral("config"), QStringLiteral("--remove-section"),
                QStringLiteral("credential.https://github.com")});
        const QString file = c.file.isEmpty() ? dir.filePath(QStringLiteral("missing.json"))
                                              : writeOAuthFile(c.file);
        model = makeModel([&](NBEWorkspaceEnvironment &e) { e.oauthAppFile = file; });
        load();
        ASSERT_TRUE(model->workspaceGit().canSetUpBrowserSignIn());
        EXPECT_FALSE(model->gitState().snapshot().browserAuthConfigured);

        NBETest::await(model->workspaceGit().setUpBrowserSignIn(false));
        NBETest::await(model->workspaceGit().setUpBrowserSignIn(false));
        EXPECT_FALSE(model->errorMessage().has_value());
        EXPECT_FALSE(model->workspaceGit().syncStatus().has_value());
        EXPECT_TRUE(model->gitState().snapshot().browserAuthConfigured);
        EXPECT_EQ(localHelpers(), (QStringList{NBEGitRemote::storeHelper(), oauthHelperEntry()}));
        EXPECT_EQ(config({QStringLiteral("credential.https://github.com.oauthClientSecret")}),
                  c.identity ? QStringList{QStringLiteral("abc")} : QStringList{});
    }
}

TEST_F(Remote, GlobalSignInGoesToTheUsersConfiguration)
{
    NBEGlobalGitConfig global(dir.filePath(QStringLiteral("global.gitconfig")));
    const QString secretFile = writeOAuthFile(R"({"clientSecret": "abc"})");
    loadRepository(1, [&](NBEWorkspaceEnvironment &e) { e.oauthAppFile = secretFile; });
    NBETest::await(model->workspaceGit().setUpBrowserSignIn(true));
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_TRUE(localHelpers().isEmpty());
    EXPECT_EQ(config({QStringLiteral("--global"), QStringLiteral("--get-all"),
                      QStringLiteral("credential.helper")}),
              (QStringList{NBEGitRemote::storeHelper(), oauthHelperEntry()}));
    EXPECT_EQ(config({QStringLiteral("--global"),
                      QStringLiteral("credential.https://github.com.oauthClientSecret")}),
              QStringList{QStringLiteral("abc")});
    EXPECT_TRUE(model->gitState().snapshot().browserAuthConfigured);
}

TEST_F(Remote, WithoutAnExecutableHelperThereIsNoBrowserSignIn)
{
    const QString notExecutable = dir.filePath(QStringLiteral("helper"));
    NBETest::writeFile(notExecutable, "#!/bin/sh\n");
    for (const QString &path : {dir.filePath(QStringLiteral("missing")), notExecutable}) {
        SCOPED_TRACE(path.toStdString());
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        loadRepository(1, [&](NBEWorkspaceEnvironment &e) { e.browserAuthHelper = path; });
        EXPECT_FALSE(model->workspaceGit().bundledOAuthHelperURL().has_value());
        EXPECT_FALSE(model->workspaceGit().canSetUpBrowserSignIn());
        NBETest::await(model->workspaceGit().setUpBrowserSignIn(false));
        NBETest::await(model->workspaceGit().setOriginRemote(bare));
        EXPECT_EQ(model->gitState().snapshot().remotes, QStringList{QStringLiteral("origin")});
        EXPECT_TRUE(localHelpers().isEmpty());
        EXPECT_FALSE(model->errorMessage().has_value());
    }
}

TEST_F(Remote, ARegistrationGitRefusesShowsGitsText)
{
    loadRepository();
    // Git can't lock its configuration while this folder stands there.
    QDir().mkpath(path(QStringLiteral(".git/config.lock")));
    NBETest::await(model->workspaceGit().setUpBrowserSignIn(false));
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("could not lock config file")))
        << model->errorMessage()->toStdString();
    EXPECT_FALSE(model->gitState().snapshot().browserAuthConfigured);
}

// --- Pull and push

TEST_F(Remote, PublishPushAndPullFastForward)
{
    loadRepository(2);
    addOrigin(bare);
    EXPECT_TRUE(model->gitState().needsPublish());
    EXPECT_EQ(model->gitState().commitsToPush(), 2);

    // The indicator is off again before the text appears.
    QList<bool> syncingWhenShown;
    QObject::connect(&model->workspaceGit(), &NBEWorkspaceGit::syncStatusChanged, model.get(),
                     [&] { syncingWhenShown.append(model->workspaceGit().isSyncing()); });
    QObject::connect(model.get(), &NBEWorkspaceViewModel::errorMessageChanged, model.get(),
                     [&] { syncingWhenShown.append(model->workspaceGit().isSyncing()); });

    QFuture<void> first = model->workspaceGit().push();
    EXPECT_TRUE(model->workspaceGit().isSyncing());
    NBETest::await(first);
    EXPECT_FALSE(model->workspaceGit().isSyncing());
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_EQ(model->workspaceGit().syncStatus(),
              QStringLiteral("Published main to origin/main \u00B7 2 commits"));
    EXPECT_TRUE(model->gitState().snapshot().hasUpstream);
    EXPECT_FALSE(model->gitState().needsPublish());
    EXPECT_EQ(NBETest::git(bare, {QStringLiteral("rev-parse"), QStringLiteral("main")}),
              NBETest::git(root, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));

    NBETest::await(model->workspaceGit().push());
    EXPECT_EQ(model->workspaceGit().syncStatus(), QStringLiteral("Up to date \u00B7 origin/main"));

    commit(root, QStringLiteral("style.css"), "b {}\n");
    NBETest::await(model->gitState().refresh());
    NBETest::await(model->workspaceGit().push());
    EXPECT_EQ(model->workspaceGit().syncStatus(), QStringLiteral("Pushed 1 commit to origin/main"));

    // Two commits arrive from elsewhere; once fetched they are pulled.
    pushFromAnotherClone(2);
    git({QStringLiteral("fetch"), QStringLiteral("-q")});
    NBETest::await(model->gitState().refresh());
    EXPECT_EQ(model->gitState().snapshot().behind, 2);
    QFuture<void> pulling = model->workspaceGit().pull();
    EXPECT_TRUE(model->workspaceGit().isSyncing());
    NBETest::await(pulling);
    EXPECT_FALSE(model->workspaceGit().isSyncing());
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_EQ(model->workspaceGit().syncStatus(),
              QStringLiteral("Pulled 2 commits from origin/main"));
    EXPECT_EQ(model->gitState().snapshot().behind, 0);

    NBETest::await(model->workspaceGit().pull());
    EXPECT_EQ(model->workspaceGit().syncStatus(), QStringLiteral("Up to date \u00B7 origin/main"));
    // Not fetched before: the pull says what it brought all the same.
    pushFromAnotherClone(1);
    NBETest::await(model->workspaceGit().pull());
    EXPECT_EQ(model->workspaceGit().syncStatus(),
              QStringLiteral("Pulled 1 commit from origin/main"));
    EXPECT_FALSE(syncingWhenShown.isEmpty());
    EXPECT_FALSE(syncingWhenShown.contains(true));
}

TEST_F(Remote, APullRefusedForLocalEditsSaysOnlyWhy)
{
    publishThenChangePageElsewhere();
    write(QStringLiteral("page0.html"), "<p>mine</p>\n");

    NBETest::await(model->workspaceGit().pull());
    ASSERT_TRUE(model->errorMessage().has_value());
    const QString message = *model->errorMessage();
    EXPECT_TRUE(message.contains(QStringLiteral("would be overwritten"))) << message.toStdString();
    // Not git's report of what it fetched on the way ("From …", "a..b main -> origin/main").
    EXPECT_FALSE(message.startsWith(QStringLiteral("From "))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("->"))) << message.toStdString();
    EXPECT_EQ(read(QStringLiteral("page0.html")), "<p>mine</p>\n");
}

// A detached HEAD has no branch to publish: one sentence says what to do,
// and nothing reaches the remote.
TEST_F(Remote, PublishingADetachedHeadAsksForABranch)
{
    loadRepository(1);
    addOrigin(bare);
    git({QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("--detach")});
    NBETest::await(model->gitState().refresh());
    ASSERT_TRUE(model->gitState().needsPublish());

    NBETest::await(model->workspaceGit().push());
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("HEAD isn't on a branch: create one with New Branch\u2026 in the "
                             "branch menu, then publish it."));
    EXPECT_FALSE(model->workspaceGit().syncStatus().has_value());
    EXPECT_TRUE(NBETest::git(bare, {QStringLiteral("for-each-ref")}).isEmpty());
}

// A branch named like a tag ("v2" beside the "v2" release tag) publishes;
// git alone would say the name "matches more than one".
TEST_F(Remote, PublishingABranchThatSharesATagsName)
{
    loadRepository(1);
    addOrigin(bare);
    git({QStringLiteral("tag"), QStringLiteral("v2")});
    NBETest::await(model->workspaceGit().createBranch(QStringLiteral("v2")));
    ASSERT_TRUE(model->gitState().needsPublish());

    NBETest::await(model->workspaceGit().push());
    EXPECT_FALSE(model->errorMessage().has_value()) << model->errorMessage()->toStdString();
    EXPECT_EQ(model->workspaceGit().syncStatus(),
              QStringLiteral("Published v2 to origin/v2 \u00B7 1 commit"));
    EXPECT_TRUE(model->gitState().snapshot().hasUpstream);
    EXPECT_EQ(
        NBETest::git(bare, {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)")}),
        "refs/heads/v2\n");
}

TEST_F(Remote, OneSyncAtATime)
{
    loadRepository(1);
    addOrigin(bare);
    int announced = 0;
    QObject::connect(&model->workspaceGit(), &NBEWorkspaceGit::isSyncingChanged, model.get(),
                     [&] { ++announced; });
    QFuture<void> running = model->workspaceGit().push();
    ASSERT_TRUE(model->workspaceGit().isSyncing());
    // Both end at once and leave nothing behind.
    EXPECT_TRUE(model->workspaceGit().push().isFinished());
    EXPECT_TRUE(model->workspaceGit().pull().isFinished());
    NBETest::await(running);
    EXPECT_FALSE(model->workspaceGit().isSyncing());
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(model->workspaceGit().syncStatus(),
              QStringLiteral("Published main to origin/main \u00B7 1 commit"));
    EXPECT_EQ(NBETest::git(bare, {QStringLiteral("rev-list"), QStringLiteral("--count"),
                                  QStringLiteral("main")}),
              "1\n");
}

// Saved edits in the way make git refuse the pull; the tab keeps them, and
// nothing runs while the question is open.
TEST_F(Remote, PullingAsksAboutUnsavedEditsFirst)
{
    publishThenChangePageElsewhere();
    git({QStringLiteral("fetch"), QStringLiteral("-q")});
    NBETest::await(model->gitState().refresh());
    const QUuid id = open(QStringLiteral("page0.html")).id;
    model->tabs().updateContent(QStringLiteral("<p>mine</p>\n"), id);

    desktop->answer = NBEUnsavedChangesChoice::Save;
    QFuture<void> pulling = model->workspaceGit().pull();
    EXPECT_TRUE(model->workspaceGit().isSyncing());
    NBETest::await(pulling);
    EXPECT_FALSE(model->workspaceGit().isSyncing());
    EXPECT_EQ(desktop->questions, QList<QStringList>{{QStringLiteral("page0.html")}});
    EXPECT_TRUE(model->errorMessage().has_value());
    EXPECT_EQ(read(QStringLiteral("page0.html")), "<p>mine</p>\n");
    EXPECT_EQ(model->tab(id)->sourceFile.content(), QStringLiteral("<p>mine</p>\n"));
    EXPECT_EQ(model->gitState().snapshot().behind, 1);
}

TEST_F(Remote, AWindowClosedDuringAPushLetsItFinish)
{
    loadRepository(1);
    addOrigin(bare);
    QFuture<void> running = model->workspaceGit().push();
    // Closing doesn't wait for the push, which goes on without the window.
    model.reset();
    NBETest::await(running);
    EXPECT_TRUE(running.isFinished());
    EXPECT_TRUE(NBETest::waitUntil([&] {
        return NBETest::run(
                   QStringLiteral("/usr/bin/git"),
                   {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("main")},
                   bare)
                   .out == "1\n";
    }));
}

TEST_F(Remote, WithoutOriginTheFirstRemoteIsUsed)
{
    loadRepository(1);
    git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("upstream"), bare});
    NBETest::await(model->gitState().refresh());
    NBETest::await(model->workspaceGit().push());
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_EQ(model->workspaceGit().syncStatus(),
              QStringLiteral("Published main to upstream/main \u00B7 1 commit"));
    EXPECT_EQ(NBETest::git(root, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                                  QStringLiteral("@{upstream}")}),
              "upstream/main\n");
}

TEST_F(Remote, GuardsAndGitFailures)
{
    loadRepository(1);
    const QString noRemote = QStringLiteral(
        "No remote configured. Add one from the branch menu \u2192 Set Remote URL\u2026");
    NBETest::await(model->workspaceGit().pull());
    EXPECT_EQ(model->errorMessage(), noRemote);
    model->clearErrorMessage();
    NBETest::await(model->workspaceGit().push());
    EXPECT_EQ(model->errorMessage(), noRemote);

    addOrigin(bare);
    NBETest::await(model->workspaceGit().pull());
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("This branch has no upstream yet. Push it first to set one."));
    EXPECT_FALSE(model->workspaceGit().isSyncing());

    // The histories part: git's own refusal, not a sign-in text.
    model->clearErrorMessage();
    NBETest::await(model->workspaceGit().push());
    pushFromAnotherClone(1);
    commit(root, QStringLiteral("local.js"), "x;\n");
    git({QStringLiteral("fetch"), QStringLiteral("-q")});
    NBETest::await(model->gitState().refresh());
    const auto statusBefore = model->workspaceGit().syncStatus();
    NBETest::await(model->workspaceGit().pull());
    EXPECT_FALSE(model->workspaceGit().isSyncing());
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("Not possible to fast-forward")))
        << model->errorMessage()->toStdString();
    EXPECT_EQ(model->workspaceGit().syncStatus(), statusBefore);

    // A rejected push likewise.
    model->clearErrorMessage();
    NBETest::await(model->workspaceGit().push());
    EXPECT_FALSE(model->workspaceGit().isSyncing());
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("rejected")))
        << model->errorMessage()->toStdString();
}

TEST_F(Remote, MissingCredentialsExplainHowToSignIn)
{
    NBEUnauthorizedServer server;
    loadRepository(1);
    addOrigin(server.url());

    // The helper is there but not configured: the short text.
    NBETest::await(model->workspaceGit().push());
    EXPECT_FALSE(model->workspaceGit().isSyncing());
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("Push failed \u2014 you're not signed in yet. Choose \u201CSet Up "
                             "Browser Sign-In\u201D in the branch menu, then Push again: it opens "
                             "your browser to authorize, and you stay signed in after that."));

    // Signed-in set up, yet the host still refuses: both ways are explained.
    NBETest::await(model->workspaceGit().setUpBrowserSignIn(false));
    ASSERT_TRUE(model->gitState().snapshot().browserAuthConfigured);
    model->clearErrorMessage();
    NBETest::await(model->workspaceGit().push());
    EXPECT_EQ(model->errorMessage(), longSignInText(QStringLiteral("Push")));

    // Without a helper program the long text is the only one.
    model = makeModel([&](NBEWorkspaceEnvironment &e) {
        e.browserAuthHelper = dir.filePath(QStringLiteral("missing"));
    });
    load();
    tryGit({QStringLiteral("config"), QStringLiteral("--unset-all"),
            QStringLiteral("credential.helper")});
    NBETest::await(model->gitState().refresh());
    NBETest::await(model->workspaceGit().push());
    EXPECT_EQ(model->errorMessage(), longSignInText(QStringLiteral("Push")));
}

// A translator words each sign-in text whole: the action is put in its
// place holders, never glued to pieces of the sentence.
TEST_F(Remote, SignInTextsAreWholeSentencesToTranslate)
{
    NBEUnauthorizedServer server;
    loadRepository(1);
    addOrigin(server.url());
    const NBETest::SentenceTranslation translation({"NBEWorkspaceGit"});
    const QString push = u"\u00ABPush\u00BB"_qs;
    NBETest::await(model->workspaceGit().push());
    EXPECT_EQ(model->errorMessage(),
              u"\u00AB"_qs + push +
                  u" failed \u2014 you're not signed in yet. Choose \u201CSet Up Browser "
                  "Sign-In\u201D in the branch menu, then "_qs +
                  push +
                  u" again: it opens your browser to authorize, and you stay signed in after "
                  "that.\u00BB"_qs);

    NBETest::await(model->workspaceGit().setUpBrowserSignIn(false));
    model->clearErrorMessage();
    NBETest::await(model->workspaceGit().push());
    EXPECT_EQ(model->errorMessage(), u"\u00AB"_qs + longSignInText(push) + u"\u00BB"_qs);
}

TEST_F(Remote, AStatusTextGoesAwayOnItsOwn)
{
    loadRepository(1, [](NBEWorkspaceEnvironment &e) {
        e.timings.syncStatusDuration = std::chrono::milliseconds(50);
    });
    QList<std::optional<QString>> shown;
    QObject::connect(&model->workspaceGit(), &NBEWorkspaceGit::syncStatusChanged, model.get(),
                     [&] { shown.append(model->workspaceGit().syncStatus()); });
    NBETest::await(model->workspaceGit().setOriginRemote(bare));
    EXPECT_TRUE(NBETest::waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown, (QList<std::optional<QString>>{
                         QStringLiteral("Remote set \u00B7 ") + bare.chopped(4), std::nullopt}));
}
