// When a view's data is loaded, and which load may apply its result.
#include "Views/LazyLoad.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quillet::testing {
namespace {

using Loads = LazyLoad<std::string>;

TEST(LazyLoadTest, NothingLoadsBeforeTheFirstShowAndAnUnchangedKeyLoadsOnce) {
    Loads loads(Loads::Start::whenShown);
    EXPECT_FALSE(loads.request("a")) << "loaded while the view was never shown";
    EXPECT_TRUE(loads.show());
    EXPECT_FALSE(loads.show()) << "every later show asked for the data again";
    auto first = loads.request("a");
    ASSERT_TRUE(first) << "the key asked for before the show was remembered as loaded";
    EXPECT_FALSE(loads.request("a")) << "the same key loaded twice";
    EXPECT_TRUE(loads.isCurrent(*first));

    Loads atOnce(Loads::Start::atOnce);
    EXPECT_TRUE(atOnce.request("a")) << "a view that loads at once waited for a show";
}

TEST(LazyLoadTest, OnlyTheNewestLoadAppliesEvenWhenTheNewerKeyStartsNoLoad) {
    Loads loads(Loads::Start::atOnce);
    auto older = *loads.request("document 1");
    auto newer = *loads.request("document 2");
    EXPECT_FALSE(loads.isCurrent(older));
    EXPECT_TRUE(loads.isCurrent(newer));
    // A view that starts nothing for a key (no document shown) still makes the running load stale.
    (void)loads.request("nothing shown");
    EXPECT_FALSE(loads.isCurrent(newer));
    auto last = *loads.request("document 1");
    loads.cancel();
    EXPECT_FALSE(loads.isCurrent(last)) << "a load ended after its view left and applied its result";

    EXPECT_FALSE(loads.isLoaded());
    loads.markLoaded();
    EXPECT_TRUE(loads.isLoaded());
}

} // namespace
} // namespace quillet::testing
