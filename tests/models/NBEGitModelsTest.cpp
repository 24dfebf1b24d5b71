#include "NBECommitDrafts.h"
#include "NBEGitService.h"
#include "NBEGitSyncMessage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QUrl root = QUrl::fromLocalFile(QStringLiteral("/work/site"));

QString path(const QString &relative)
{
    return QStringLiteral("/work/site/") + relative;
}

} // namespace

TEST(NBEGitFileChange, OverallStatusFoldsBothLetters)
{
    struct Row
    {
        const char *letters;
        NBEGitStatus status;
    };
    const Row rows[] = {
        {"??", NBEGitStatus::untracked},  {"UU", NBEGitStatus::conflicted},
        {"AU", NBEGitStatus::conflicted}, {"UD", NBEGitStatus::conflicted},
        {"AA", NBEGitStatus::conflicted}, {"DD", NBEGitStatus::conflicted},
        {"AD", NBEGitStatus::added},      {" D", NBEGitStatus::deleted},
        {"MD", NBEGitStatus::deleted},    {"D ", NBEGitStatus::deleted},
        {"RM", NBEGitStatus::renamed},    {"R ", NBEGitStatus::renamed},
        {"A ", NBEGitStatus::added},      {"AM", NBEGitStatus::added},
        {"M ", NBEGitStatus::modified},   {" M", NBEGitStatus::modified},
        {"C ", NBEGitStatus::modified},   {" T", NBEGitStatus::modified},
    };
    for (const Row &row : rows) {
        const NBEGitFileChange change{QUrl::fromLocalFile(path("a")), QChar(row.letters[0]),
                                      QChar(row.letters[1])};
        EXPECT_EQ(change.overallStatus(), row.status) << row.letters;
    }
    const NBEGitFileChange untracked{QUrl::fromLocalFile(path("a")), u'?', u'?'};
    EXPECT_TRUE(untracked.isUntracked());
    EXPECT_FALSE(untracked.isStaged());
    const NBEGitFileChange staged{QUrl::fromLocalFile(path("a b")), u'M', u' '};
    EXPECT_TRUE(staged.isStaged());
    EXPECT_EQ(staged.id(), path("a b"));
    const NBEGitFileChange worktreeOnly{QUrl::fromLocalFile(path("a")), u' ', u'M'};
    EXPECT_FALSE(worktreeOnly.isStaged());
}

TEST(NBEGitService, ParsesPorcelainRecords)
{
    struct Row
    {
        const char *name;
        QString output;
        QList<NBEGitFileChange> expected;
    };
    const auto change = [](const QString &relative, QChar index, QChar worktree) {
        return NBEGitFileChange{QUrl::fromLocalFile(path(relative)), index, worktree};
    };
    const QChar nul(0);
    const Row rows[] = {
        {"empty", QString(), {}},
        {"untracked", QStringLiteral("?? notes.txt") + nul, {change("notes.txt", u'?', u'?')}},
        {"rename skips its source",
         QStringLiteral("R  new.txt") + nul + QStringLiteral("old.txt") + nul +
             QStringLiteral(" M b.txt") + nul,
         {change("new.txt", u'R', u' '), change("b.txt", u' ', u'M')}},
        {"copy skips its source",
         QStringLiteral("C  b.txt") + nul + QStringLiteral("a.txt") + nul,
         {change("b.txt", u'C', u' ')}},
        {"short pieces are skipped alone",
         QStringLiteral("M") + nul + QStringLiteral("MM") + nul + QStringLiteral("A  x") + nul,
         {change("x", u'A', u' ')}},
        {"paths are taken exactly",
         QStringLiteral(" M dir/with space.html") + nul +
             QStringLiteral("?? caf\u00e9/\u65e5.css") + nul + QStringLiteral("?? -dash") + nul,
         {change("dir/with space.html", u' ', u'M'), change(u"caf\u00e9/\u65e5.css"_qs, u'?', u'?'),
          change("-dash", u'?', u'?')}},
        {"a path opening with a combining mark keeps it",
         QStringLiteral("?? \u0301x") + nul,
         {change(u"\u0301x"_qs, u'?', u'?')}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(NBEGitOutput::parseStatus(row.output, root), row.expected) << row.name;

    // A root given with a trailing slash gives the same paths.
    const auto withSlash = NBEGitOutput::parseStatus(
        QStringLiteral(" M a.txt") + nul, QUrl::fromLocalFile(QStringLiteral("/work/site/")));
    ASSERT_EQ(withSlash.size(), 1);
    EXPECT_EQ(withSlash[0].id(), path("a.txt"));
}

TEST(NBEGitService, ParsesAheadBehind)
{
    EXPECT_EQ(NBEGitOutput::parseAheadBehind(QStringLiteral("3\t1")), (NBEGitAheadBehind{1, 3}));
    EXPECT_EQ(NBEGitOutput::parseAheadBehind(QStringLiteral("0\t0")), (NBEGitAheadBehind{0, 0}));
    EXPECT_EQ(NBEGitOutput::parseAheadBehind(QStringLiteral("2 x 5")), (NBEGitAheadBehind{5, 2}));
    EXPECT_FALSE(NBEGitOutput::parseAheadBehind(QStringLiteral("4")));
    EXPECT_FALSE(NBEGitOutput::parseAheadBehind(QString()));
    EXPECT_FALSE(NBEGitOutput::parseAheadBehind(QStringLiteral("1 2 3")));
    EXPECT_FALSE(NBEGitOutput::parseAheadBehind(QStringLiteral("-3\t4")));
    EXPECT_EQ(NBEGitOutput::parseAheadBehind(QStringLiteral("1 -3 2")), (NBEGitAheadBehind{2, 1}));
}

TEST(NBEGitService, ParsesLogRecords)
{
    const QString us(QChar(0x1F));
    const QString rs(QChar(0x1E));
    const QString a = QString(40, u'a');
    const QString b = QString(40, u'b');
    const QString c = QString(40, u'c');
    const QString output = a + us + "aaaaaaa" + us + "First" + us + "Ann" + us + "2 hours ago" +
                           rs + "\n" + b + us + "bbbbbbb" + us + us + "Bob" + us + "3 days ago" +
                           rs + "\n" + "cut" + us + "short" + rs + "\n" + c + us + "ccccccc" + us +
                           "odd" + us + "sub" + rs + "ject" + us + "Cy" + us + "1 year ago" + rs;
    const QList<NBEGitCommit> commits = NBEGitOutput::parseLog(output);
    ASSERT_EQ(commits.size(), 3);
    EXPECT_EQ(commits[0], (NBEGitCommit{a, "aaaaaaa", "First", "Ann", "2 hours ago"}));
    EXPECT_EQ(commits[1], (NBEGitCommit{b, "bbbbbbb", "", "Bob", "3 days ago"}));
    EXPECT_EQ(commits[2],
              (NBEGitCommit{c, "ccccccc", "odd" + us + "sub" + rs + "ject", "Cy", "1 year ago"}));
    EXPECT_EQ(commits[2].id(), c);
    EXPECT_TRUE(NBEGitOutput::parseLog(QString()).isEmpty());
    EXPECT_EQ(NBEGitOutput::logFormat(), QStringLiteral("--pretty=format:%H") + us + "%h" + us +
                                             "%s" + us + "%an" + us + "%ar" + rs);
}

// git's error output cut to the sentence a failure shows: the fatal line
// over an earlier error line, else the first line, else the command's name.
TEST(NBEGitOutput, FailureLineSaysWhatStoppedGit)
{
    struct Row
    {
        const char *name;
        QByteArray standardError;
        QStringList arguments;
        QString expected;
    };
    const QList<Row> rows{
        {"fatal over error",
         "error: bad signature 0x00000000\nfatal: index file corrupt\n",
         {"status"},
         "Index file corrupt."},
        {"first line",
         "error: pathspec 'q' did not match\nhint: advice\n",
         {"add"},
         "Pathspec 'q' did not match."},
        {"nothing printed", "", {"revert", "--no-edit"}, "git revert failed."},
        {"only blanks", "  \n\n", {"push"}, "git push failed."},
        {"options and -c skipped",
         "",
         {"-c", "credential.helper=", "--no-pager", "fetch"},
         "git fetch failed."},
        {"no command", "", {"-c", "a=b"}, "git command failed."},
        {"no arguments", "", {}, "git command failed."},
    };
    for (const Row &row : rows)
        EXPECT_EQ(NBEGitOutput::failureLine(row.standardError, row.arguments), row.expected)
            << row.name;
}

TEST(NBEGitOutput, MergeConflictsAndLines)
{
    EXPECT_TRUE(NBEGitOutput::mergeStoppedOnConflicts(
        QStringLiteral("CONFLICT (content): Merge conflict in a.txt")));
    EXPECT_TRUE(NBEGitOutput::mergeStoppedOnConflicts(
        QStringLiteral("Automatic merge failed; fix them and commit the result.")));
    EXPECT_FALSE(NBEGitOutput::mergeStoppedOnConflicts(
        QStringLiteral("fatal: refusing to merge unrelated histories")));
    EXPECT_EQ(NBEGitOutput::lines(QStringLiteral("main\n\nfeature\n")),
              (QStringList{"main", "feature"}));
    EXPECT_TRUE(NBEGitOutput::lines(std::nullopt).isEmpty());
}

TEST(NBEGitSyncMessage, Sentences)
{
    const QString o = QStringLiteral("origin");
    const QString m = QStringLiteral("main");
    EXPECT_EQ(NBEGitSyncMessage::push(o, m, 2, false),
              u"Published main to origin/main \u00B7 2 commits"_qs);
    EXPECT_EQ(NBEGitSyncMessage::push(o, m, 1, false),
              u"Published main to origin/main \u00B7 1 commit"_qs);
    EXPECT_EQ(NBEGitSyncMessage::push(o, m, 0, false), u"Published main to origin/main"_qs);
    EXPECT_EQ(NBEGitSyncMessage::push(o, m, 0, true), u"Up to date \u00B7 origin/main"_qs);
    EXPECT_EQ(NBEGitSyncMessage::push(o, m, 1, true), u"Pushed 1 commit to origin/main"_qs);
    EXPECT_EQ(NBEGitSyncMessage::push(o, m, 3, true), u"Pushed 3 commits to origin/main"_qs);
    EXPECT_EQ(NBEGitSyncMessage::pull(o, m, 0), u"Up to date \u00B7 origin/main"_qs);
    EXPECT_EQ(NBEGitSyncMessage::pull(o, m, 1), u"Pulled 1 commit from origin/main"_qs);
    EXPECT_EQ(NBEGitSyncMessage::pull(o, m, 2), u"Pulled 2 commits from origin/main"_qs);
}

TEST(NBEGitSyncMessage, PrettyRemote)
{
    const std::pair<const char *, const char *> rows[] = {
        {"https://example.com/me/site.git", "example.com/me/site"},
        {"https://user:token@example.com/me/site.git", "example.com/me/site"},
        {"git@example.com:me/site.git", "example.com/me/site"},
        {"ssh://git@example.com:22/me/site", "example.com/22/me/site"},
        {"/srv/git/site.git", "/srv/git/site"},
        {"/srv/git/site", "/srv/git/site"},
    };
    for (const auto &[url, shown] : rows)
        EXPECT_EQ(NBEGitSyncMessage::prettyRemote(QString::fromUtf8(url)), QString::fromUtf8(shown))
            << url;
}

TEST(NBECommitDrafts, OneDraftPerRootPath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    NBEDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    const QUrl site = QUrl::fromLocalFile(QStringLiteral("/home/me/site"));
    const QUrl siteSlash = QUrl::fromLocalFile(QStringLiteral("/home/me/site/"));
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/home/me/other"));

    EXPECT_EQ(NBECommitDrafts::load(site, defaults), QString());
    NBECommitDrafts::save(QStringLiteral("Fix header"), site, defaults);
    NBECommitDrafts::save(QStringLiteral("Slash draft"), siteSlash, defaults);
    NBECommitDrafts::save(QStringLiteral("   "), other, defaults);
    EXPECT_TRUE(defaults.contains(QStringLiteral("nbe.commitDraft./home/me/site")));

    // A second store on the same file sees what the first wrote.
    NBEDefaults reread(folder.filePath(QStringLiteral("settings.json")));
    EXPECT_EQ(NBECommitDrafts::load(site, reread), QStringLiteral("Fix header"));
    EXPECT_EQ(NBECommitDrafts::load(siteSlash, reread), QStringLiteral("Slash draft"));
    EXPECT_EQ(NBECommitDrafts::load(other, reread), QStringLiteral("   "));

    NBECommitDrafts::save(QString(), site, defaults);
    EXPECT_FALSE(defaults.contains(NBECommitDrafts::key(site)));
    EXPECT_EQ(NBECommitDrafts::load(site, defaults), QString());
    EXPECT_EQ(NBECommitDrafts::load(siteSlash, defaults), QStringLiteral("Slash draft"));

    // A value of the wrong type reads as no draft.
    defaults.setInt(NBECommitDrafts::key(other), 4);
    EXPECT_EQ(NBECommitDrafts::load(other, defaults), QString());
}
