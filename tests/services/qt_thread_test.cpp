/*
 * Tests that InitializeQt starts one QCoreApplication on a thread of its own and returns the same
 * instance on repeated calls. It also tests that std::string and QString conversions keep UTF-8
 * and stop at the first zero character.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "Libraries/LibraryServices/QtCoreThread.h"

TEST(QtCoreThread, StartsOneEventLoopThreadAndReusesIt)
{
    // Holds only if nothing earlier in this process started Qt.
    EXPECT_FALSE(Korvat::IsQtInitialized());
    ASSERT_TRUE(Korvat::InitializeQt());
    QCoreApplication* app = QCoreApplication::instance();
    ASSERT_NE(app, nullptr);
    EXPECT_NE(app->thread(), QThread::currentThread());  // a thread of its own
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Korvat::InitializeQt());
    EXPECT_EQ(QCoreApplication::instance(), app);
}

TEST(QtCoreThread, TextConversionsStopAtZero)
{
    const std::string withZero("ab\0cd", 5);
    EXPECT_EQ(Korvat::ToQtString(withZero), QString("ab"));
    EXPECT_EQ(Korvat::ToStdString(Korvat::ToQtString("\xc3\xa9t\xc3\xa9")), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(Korvat::ToStdString(QString::fromUtf8("x\0y", 3)), "x");
}
