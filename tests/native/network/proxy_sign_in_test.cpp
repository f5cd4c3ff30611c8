// When a proxy's sign-in is asked for, offered silently, remembered and
// dropped; against the session's real keyring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "network/proxy_sign_in.h"

namespace {

using kelvo::platform::ProxyAnswer;
using kelvo::platform::ProxyCredentials;
using kelvo::platform::ProxySignIn;

// Runs ProxySignIn against the platform's secret store, with a scripted callback standing in for
// the question to the person. The fixture owns the store and the service name, so several
// instances built by make() in one test see the same stored item, while what an instance only
// holds in memory ends with it. Tests queue replies in answers_ before the call that asks, then
// compare the returned credentials, the questions counted in asked_ and what is left in the
// keyring.
constexpr const char* kProxy = "proxy.corp:3128";

class ProxySignInTest : public ::testing::Test {
 protected:
  // The keyring outlives the process, so the item is removed here even after a failed assertion.
  // The result is dropped because some tests end with nothing stored.
  void TearDown() override { (void)store_->remove(service_, kelvo::platform::proxy_account(kProxy)); }

  // A fresh instance, as after a restart; answers the questions from `answers_`.
  ProxySignIn make() {
    return ProxySignIn(*store_, service_, [this](const std::string& proxy, auto done) {
      asked_.push_back(proxy);
      if (hold_) {
        // A held question leaves answers_ untouched; the test replies later by calling held_
        // itself.
        held_ = std::move(done);
        return;
      }
      // An empty queue replies like a cancel. The entry leaves the queue before done runs, so a
      // question raised from inside done would get the next one.
      auto answer = answers_.empty() ? std::nullopt : answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      done(answer);
    });
  }
  static std::optional<ProxyCredentials> answer(ProxySignIn& sign_in, bool retrying) {
    std::optional<ProxyCredentials> got;
    bool replied = false;
    // The callback writes to locals by reference, so this helper suits only questions answered
    // before the call returns, not those under hold_.
    sign_in.answer(kProxy, retrying, [&](std::optional<ProxyCredentials> c) {
      got = std::move(c);
      replied = true;
    });
    EXPECT_TRUE(replied);
    return got;
  }
  std::optional<std::string> stored() {
    auto read = store_->read(service_, kelvo::platform::proxy_account(kProxy));
    EXPECT_TRUE(read.has_value());
    // A failed read fails the test; a successful read without an item gives nullopt.
    return read ? *read : std::nullopt;
  }

  std::unique_ptr<kelvo::platform::SecretStore> store_ = kelvo::platform::make_secret_store();
  std::string service_ = "com.norrel.kelvo-time.proxy-test-" + std::to_string(getpid());
  std::vector<std::optional<ProxyAnswer>> answers_;
  std::vector<std::string> asked_;
  bool hold_ = false;
  std::function<void(std::optional<ProxyAnswer>)> held_;
};

const ProxyCredentials kAnn{"ann", "s3cret"};
const ProxyCredentials kBob{"bob", "hunter2"};

TEST_F(ProxySignInTest, RememberedCredentialsAreOfferedSilentlyAfterARestart) {
  answers_ = {ProxyAnswer{kAnn, true}};
  {
    auto first = make();
    EXPECT_EQ(answer(first, false), kAnn);
    EXPECT_EQ(answer(first, false), kAnn) << "the next request of the same run";
  }
  EXPECT_EQ(asked_.size(), 1u);
  ASSERT_TRUE(stored().has_value()) << "kept in the keyring under the proxy's own account";
  EXPECT_NE(stored()->find("s3cret"), std::string::npos);

  auto restarted = make();
  EXPECT_EQ(answer(restarted, false), kAnn);
  EXPECT_EQ(asked_.size(), 1u) << "no question after the restart";
}

TEST_F(ProxySignInTest, RefusedRememberedCredentialsAreDroppedAndThePersonAsked) {
  answers_ = {ProxyAnswer{kAnn, true}, ProxyAnswer{kBob, false}};
  {
    auto first = make();
    answer(first, false);
  }
  auto restarted = make();
  EXPECT_EQ(answer(restarted, false), kAnn);
  // The first run used up ann's answer, so this second question takes bob's.
  EXPECT_EQ(answer(restarted, true), kBob) << "the proxy refused ann";
  EXPECT_EQ(stored(), std::nullopt) << "the refused item is gone";
  EXPECT_EQ(answer(restarted, false), kBob) << "bob holds for this run";
  EXPECT_EQ(asked_.size(), 2u);

  auto again = make();
  answers_ = {std::nullopt};
  EXPECT_EQ(answer(again, false), std::nullopt) << "bob was not remembered: asked, and cancelled";
  EXPECT_EQ(asked_.size(), 3u);
}

TEST_F(ProxySignInTest, CancelStoresNothingAndAFirstRefusalAsks) {
  answers_ = {std::nullopt, ProxyAnswer{kAnn, false}};
  auto sign_in = make();
  EXPECT_EQ(answer(sign_in, false), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(answer(sign_in, true), kAnn) << "a retry with nothing known asks";
  EXPECT_EQ(stored(), std::nullopt) << "not remembered";
  EXPECT_EQ(sign_in.known(kProxy), kAnn);
  EXPECT_EQ(sign_in.known("other.corp:8080"), std::nullopt);
}

// A request that may not ask (the connection check) reports the refusal of
// what it was offered; the next one that may ask does.
TEST_F(ProxySignInTest, ARefusalSeenWithoutAskingStillDropsTheRemembered) {
  answers_ = {ProxyAnswer{kAnn, true}, ProxyAnswer{kBob, false}};
  {
    auto first = make();
    answer(first, false);
  }
  auto restarted = make();
  EXPECT_EQ(restarted.known(kProxy), kAnn);
  // Has to clear both the copy in memory and the keyring item: known() would otherwise still find
  // ann.
  restarted.refused(kProxy);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(restarted.known(kProxy), std::nullopt);
  EXPECT_EQ(answer(restarted, false), kBob);
  EXPECT_EQ(asked_.size(), 2u);
}

TEST_F(ProxySignInTest, RequestsWaitingOnOneQuestionShareItsAnswer) {
  hold_ = true;
  auto sign_in = make();
  std::vector<std::optional<ProxyCredentials>> replies;
  // Calls sign_in directly, since no reply can arrive before held_ is called.
  for (int i = 0; i < 3; ++i)
    sign_in.answer(kProxy, false, [&](std::optional<ProxyCredentials> c) { replies.push_back(c); });
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(replies.empty());
  // One reply to the single question must complete all three waiting callbacks.
  held_(ProxyAnswer{kAnn, true});
  EXPECT_EQ(replies, (std::vector<std::optional<ProxyCredentials>>(3, kAnn)));
}

}  // namespace
