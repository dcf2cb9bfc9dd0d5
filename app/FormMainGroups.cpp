// Port groups: the overrides of configured groups on the open stack's wanted
// state, the group grid with its deviations, and the helpers the group
// commands share.
#include "app/FormMain.h"

#include "app/GridView.h"
#include "engine/Text.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <optional>

namespace sylvenet {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

std::vector<TSiteGroup*> TFormMain::SortedGroups() const {
    std::vector<TSiteGroup*> groups;
    if (!FSite) return groups;
    for (const auto& g : FSite->Groups)
        groups.push_back(g.get());
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TSiteGroup* a, const TSiteGroup* b) { return NaturalCompare(a->Name, b->Name) < 0; });
    return groups;
}

std::string TFormMain::NamedVlanLabel(const TVlanNameMap& Map, int32_t Vid) {
    auto it = Map.find(Vid);
    if (it != Map.end() && !it->second.empty()) return Format("%d (%s)", Vid, it->second.c_str());
    return std::to_string(Vid);
}

void TFormMain::ResetPortVlans(const TPortKeys& Ports) {
    for (TPortKey port : Ports) {
        auto it = FRowIndex.find(port);
        if (it == FRowIndex.end()) continue;
        TPortRow& row = FRows[static_cast<size_t>(it->second)];
        row.SollU = row.IstU;
        row.SollT = row.IstT;
    }
}

TKeySet TFormMain::PortsInConfiguredGroups() const {
    TKeySet ports;
    if (!FSite || FStack == nullptr) return ports;
    for (const auto& g : FSite->Groups)
        if (g->Configured())
            for (TPortKey port : g->PortsOn(FStack->Id))
                ports.Include(port);
    return ports;
}

// A port leaves a configured group's hold when no configured group holds it
// any more: only then does it go back to what the switch has. A port that
// moves between configured groups takes the new group's VLANs, and a port of
// an unconfigured group keeps the user's own wish.
void TFormMain::ReleasePorts(const TKeySet& Before) {
    const TKeySet after = PortsInConfiguredGroups();
    TPortKeys released;
    for (TPortKey port : Before.Sorted())
        if (!after.Has(port)) released.push_back(port);
    ResetPortVlans(released);
}

void TFormMain::ApplyGroupOverrides() {
    if (!FState || !FSite || FStack == nullptr) return;
    // Plans made only for groups are rebuilt from scratch each time, so they
    // follow every change of the groups.
    std::erase_if(FVlans, [](const auto& entry) { return entry.second.ForGroup && !entry.second.Exists; });
    std::optional<TVlanNameMap> names;
    for (const auto& g : FSite->Groups) {
        if (!g->Configured()) continue;
        const TPortKeys ports = GroupPortsToPlan(*g, *FStack, FState.get(), false);
        if (ports.empty()) continue;
        const TVlanIds tagged = PlannerTagged(g->Tagged, g->Untagged);
        for (TPortKey port : ports) {
            TPortRow& row = FRows[static_cast<size_t>(RowIndexOf(port))];
            row.SollU = g->Untagged;
            row.SollT = tagged;
        }
        TVlanIds needed = tagged;
        needed.push_back(g->Untagged);
        for (int32_t vid : needed) {
            if (FVlans.count(vid) != 0) continue;
            if (!names) names = CrossStackVlanNames();
            TVlanPlan plan;
            plan.Vid = vid;
            if (auto it = names->find(vid); it != names->end()) plan.Name = it->second;
            plan.ForGroup = true;
            FVlans[vid] = plan;
        }
    }
}

// ------------------------------------------------------------- group grid

void TFormMain::RefreshGroupGrid() {
    if (GroupGrid == nullptr || FGroupModel == nullptr) return;
    std::string remembered;
    if (const QModelIndex current = GroupGrid->currentIndex(); current.isValid()) {
        const auto row = static_cast<size_t>(current.row());
        if (row < FGroupRowIds.size()) remembered = FGroupRowIds[row];
    }

    const std::vector<TSiteGroup*> groups = SortedGroups();
    FGroupRowIds.clear();
    FGroupRowDiff.clear();
    const TVlanNameMap names = CrossStackVlanNames();
    int members = 0, deviatingTotal = 0;
    std::map<const TSwitchState*, std::map<TPortKey, TPortVlans>> portVlans;

    FGroupModel->BeginUpdate();
    FGroupModel->SetRowCount(static_cast<int>(groups.size()));
    for (size_t r = 0; r < groups.size(); ++r) {
        const TSiteGroup& g = *groups[r];
        const int row = static_cast<int>(r);
        FGroupRowIds.push_back(g.Id);
        members += static_cast<int>(g.Members.size());

        std::string stacks;
        for (const auto& stack : FSite->Stacks) {
            const size_t n = g.PortsOn(stack->Id).size();
            if (n == 0) continue;
            if (!stacks.empty()) stacks += ", ";
            stacks += Format("%s (%d)", stack->DisplayName().c_str(), static_cast<int>(n));
        }

        std::string deviation = "–";
        int diff = 0;
        if (g.Configured()) {
            const TVlanIds tagged = PlannerTagged(g.Tagged, g.Untagged);
            int deviating = 0, unread = 0;
            for (const TGroupMember& m : g.Members) {
                const TSiteStack* stack = FSite->StackById(m.StackId);
                const TSwitchState* state = stack != nullptr ? StateOfStack(*stack) : nullptr;
                if (state == nullptr) {
                    ++unread;
                    continue;
                }
                if (!PortKnown(state, m.Port)) continue; // no plan can ever change it
                // Every port's VLANs of a stack once per refresh: this runs at
                // every change, and a group can span hundreds of ports of a
                // stack with thousands of VLANs.
                auto [known, added] = portVlans.try_emplace(state);
                if (added) known->second = state->PortVlans();
                const auto p = known->second.find(m.Port);
                const bool same = p == known->second.end()
                                      ? g.Untagged == state->DefaultVlan && tagged.empty()
                                      : p->second.Untagged == g.Untagged && p->second.Tagged == tagged;
                if (!same) ++deviating;
            }
            deviation = std::to_string(deviating);
            if (unread > 0) deviation += Format(" (+%d ungelesen)", unread);
            diff = deviating + unread;
            deviatingTotal += deviating;
        }
        FGroupRowDiff.push_back(diff);

        std::string notes = g.Notes;
        std::replace(notes.begin(), notes.end(), '\r', ' ');
        std::replace(notes.begin(), notes.end(), '\n', ' ');
        const std::string cells[7] = {
            g.Name,
            g.Configured() ? NamedVlanLabel(names, g.Untagged) : std::string("(nicht festgelegt)"),
            g.Configured() ? (g.Tagged.empty() ? std::string("–") : VlanListText(PlannerTagged(g.Tagged, 0)))
                           : std::string(),
            std::to_string(g.Members.size()),
            stacks,
            deviation,
            notes};
        for (int c = 0; c < 7; ++c)
            FGroupModel->SetCell(row, c, Q(cells[c]));
    }
    FGroupModel->EndUpdate();

    for (size_t r = 0; r < FGroupRowIds.size(); ++r) {
        if (remembered.empty() || FGroupRowIds[r] != remembered) continue;
        SelectGroupRow(static_cast<int>(r));
        break;
    }
    GroupGrid->viewport()->update();

    Tabs->setTabText(Tabs->indexOf(TabGroups), Q(Format("Gruppen (%d)", static_cast<int>(groups.size()))));
    if (groups.empty())
        lblGroupInfo->setText(
            QStringLiteral("Noch keine Gruppen. \"Neue Gruppe ...\" oder im Reiter Ports \"Gruppe zuordnen ...\"."));
    else
        lblGroupInfo->setText(Q(Format("%d Gruppe(n), %d Port(s) in Gruppen, davon %d abweichend vom zuletzt "
                                       "gelesenen Stand der Switche. Übertragen: \"Vorschau – alle Stacks\", dann "
                                       "\"Anwenden – alle Stacks\".",
                                       static_cast<int>(groups.size()), members, deviatingTotal)));
}

void TFormMain::SelectGroupRow(int Row) {
    if (Row < 0 || Row >= FGroupModel->rowCount()) return;
    const QModelIndex index = FGroupModel->index(Row, 0);
    if (GroupGrid->selectionModel()->isRowSelected(Row, QModelIndex()) && GroupGrid->currentIndex().row() == Row)
        return;
    GroupGrid->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    GroupGrid->scrollTo(index);
}

void TFormMain::DrawGroupCell(QPainter* Canvas, const QStyleOptionViewItem& Option, const QModelIndex& Index) {
    const int row = Index.row();
    if (row < 0 || static_cast<size_t>(row) >= FGroupRowDiff.size() || FGroupRowDiff[static_cast<size_t>(row)] <= 0)
        return;
    FillCell(Canvas, Option.rect, KindColor(2, Index.column() == 5));
}

// ------------------------------------------------------------- VLAN names

void TFormMain::AddVlanName(TVlanNameMap& Map, int32_t Vid, const std::string& Name) {
    if (Vid < 1 || Vid > 4095) return;
    auto [it, added] = Map.emplace(Vid, Name);
    if (!added && it->second.empty() && !Name.empty()) it->second = Name;
}

// A VLAN that a group needs on a stack is created there under the name the
// site already knows it by, so the stacks do not drift apart in naming.
TFormMain::TVlanNameMap TFormMain::CrossStackVlanNames() {
    TVlanNameMap names;
    if (!FSite) return names;
    for (const auto& stack : FSite->Stacks) {
        if (stack.get() == FStack) continue;
        const TSwitchState* state = StateOfStack(*stack);
        if (state == nullptr) continue;
        for (const auto& [vid, info] : state->Vlans)
            if (!info.Name.empty()) AddVlanName(names, vid, info.Name);
    }
    // What the user wants the open stack's VLANs called wins.
    for (const auto& [vid, plan] : FVlans)
        if (!plan.Name.empty() && !plan.Delete) names[vid] = plan.Name;
    return names;
}

// One rule for the open stack and for every stack of an all-stacks run: a
// member on a port the stack does not have plans nothing (the switch would
// refuse its command only after the removals before it had run), and a group
// left without members on the stack plans nothing there, not even its VLANs.
TPortKeys TFormMain::GroupPortsToPlan(const TSiteGroup& G, const TSiteStack& Stack, const TSwitchState* State,
                                      bool LogSkips, TStringList* SkipLines) {
    TPortKeys ports;
    for (TPortKey port : G.PortsOn(Stack.Id)) {
        if (PortKnown(State, port)) {
            ports.push_back(port);
            continue;
        }
        if (!LogSkips && SkipLines == nullptr) continue;
        std::string line = Format("Stack \"%s\": Port %s der Gruppe \"%s\" gibt es auf dem Stack nicht – übersprungen.",
                                  Stack.DisplayName().c_str(), PortToStr(port).c_str(), G.Name.c_str());
        if (SkipLines != nullptr)
            SkipLines->push_back(std::move(line));
        else
            Log(line);
    }
    return ports;
}

bool TFormMain::PortKnown(const TSwitchState* State, TPortKey Port) {
    if (State == nullptr || State->PortStatus.empty()) return true;
    return State->KnownPorts.Has(Port) || State->PortNames.count(Port) > 0;
}

} // namespace sylvenet
