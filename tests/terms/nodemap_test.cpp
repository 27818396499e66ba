#include "terms/nodemap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kora {
namespace {

std::vector<Term> someNodes(int n) {
    std::vector<Term> nodes;
    for (int i = 0; i < n; ++i)
        nodes.push_back(mkSum(mkId(intern("v" + std::to_string(i % 7))), mkInt(int16_t(i))));
    return nodes;
}

// Entries survive the table's growth; a second insert leaves the first value;
// slot makes a value-initialised entry; clear empties whether few or many.
TEST(NodeMap, FindInsertSlotClear) {
    std::vector<Term> nodes = someNodes(1000);
    NodeMap<int> map;
    EXPECT_EQ(map.find(nodes[0]), nullptr);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(map.insert(nodes[i], i));
    EXPECT_FALSE(map.insert(nodes[3], -1));
    EXPECT_EQ(map.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NE(map.find(nodes[i]), nullptr) << i;
    EXPECT_EQ(*map.find(nodes[3]), 3);
    EXPECT_EQ(map.find(mkInt(5)), nullptr);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(nodes[3]), nullptr);
    // Few entries in the large table: only their slots are emptied.
    map.slot(nodes[7]) += 2;
    map.slot(nodes[7]) += 2;
    EXPECT_EQ(*map.find(nodes[7]), 4);
    map.clear();
    EXPECT_EQ(map.find(nodes[7]), nullptr);
}

TEST(NodeMap, PairsOfNodesInTheirOrder) {
    std::vector<Term> nodes = someNodes(40);
    NodeTable<NodePair, bool> pairs;
    for (int i = 0; i + 1 < 40; ++i)
        pairs.insert(NodePair{nodes[i], nodes[i + 1]}, i % 2 == 0);
    EXPECT_EQ(*pairs.find(NodePair{nodes[4], nodes[5]}), true);
    EXPECT_EQ(*pairs.find(NodePair{nodes[5], nodes[6]}), false);
    EXPECT_EQ(pairs.find(NodePair{nodes[5], nodes[4]}), nullptr);
}

} // namespace
} // namespace kora
