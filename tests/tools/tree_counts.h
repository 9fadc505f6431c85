// Counts the nodes of a display tree by kind, walking it with an explicit
// stack (soft-mask groups of graphics-state nodes and the runs of text
// groups included).
#pragma once

#include <string>
#include <vector>

#include "content/display_tree.h"
#include "content/text_node.h"

struct TreeCounts {
    long groups = 0, transforms = 0, paths = 0, textRuns = 0, images = 0, shadings = 0;
    long xobjects = 0, gstates = 0, smasks = 0, textGroups = 0, clips = 0;
    int depth = 0;  // of the deepest node, the root being 0
};

// A container whose children are being counted.
struct TreeCountFrame {
    const Gf_ContainerNode* node;
    size_t next;
    int depth;
};

// Counts one node; a container gets a frame for its children, a soft-mask
// group is counted with its graphics-state node.
inline void countTreeNode(const Gf_DisplayNode* node, int depth, TreeCounts& c, std::vector<TreeCountFrame>& stack)
{
    if (!node) return;
    if (depth > c.depth) c.depth = depth;
    switch (node->type) {
    case Gf_DisplayNode::NodeGroup: ++c.groups; break;
    case Gf_DisplayNode::NodeTransform: ++c.transforms; break;
    case Gf_DisplayNode::NodePath:
        ++c.paths;
        if (static_cast<const Gf_PathNode*>(node)->clip) ++c.clips;
        break;
    case Gf_DisplayNode::NodeTextString: ++c.textRuns; break;
    case Gf_DisplayNode::NodeImage: ++c.images; break;
    case Gf_DisplayNode::NodeShade: ++c.shadings; break;
    case Gf_DisplayNode::NodeXObject: ++c.xobjects; break;
    case Gf_DisplayNode::NodeGState: {
        ++c.gstates;
        auto* g = static_cast<const Gf_GStateNode*>(node);
        if (g->softMask) countTreeNode(g->softMask, depth + 1, c, stack);
        break;
    }
    case Gf_DisplayNode::NodeSMask: ++c.smasks; break;
    case Gf_DisplayNode::NodeTextGroup:
        ++c.textGroups;
        c.textRuns += long(static_cast<const Gf_TextGroupNode*>(node)->children.size());
        break;
    default: break;
    }
    if (node->isContainer()) stack.push_back({static_cast<const Gf_ContainerNode*>(node), 0, depth});
}

// The stack holds one frame per open container, so it grows with the depth
// of the tree, not with its width.
inline TreeCounts countTree(const Gf_DisplayNode* root)
{
    TreeCounts c;
    std::vector<TreeCountFrame> stack;
    countTreeNode(root, 0, c, stack);
    while (!stack.empty()) {
        TreeCountFrame& top = stack.back();
        if (top.next == top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        const Gf_DisplayNode* child = top.node->children[top.next++];
        countTreeNode(child, top.depth + 1, c, stack);  // may move top
    }
    return c;
}
