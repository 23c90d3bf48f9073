#include "app/analysis/TimelineLayout.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "platform/EventPump.h"
#include "platform/Numbers.h"
#include "app/analysis/ToolboxSelection.h"

TTimelineSelection CurrentTimelineSelection(int32_t rangeFirst, int32_t rangeLast) {
  const TChosenConversation c = ToolboxSelection.Chosen();
  TTimelineSelection sel;
  sel.Source = c.Source;
  sel.FwdConv = c.Conv;
  sel.RevConv = c.Reverse.Found() ? c.Reverse.Conv : NoLink;
  sel.RangeFirst = rangeFirst;
  sel.RangeLast = rangeLast;
  return sel;
}

TTimelineOptions TTimelineOptions::Current() {
  TTimelineOptions o;
  o.ShowPacketNumber = ::ShowPacketNumber;
  o.ShowPacketSize = ::ShowPacketSize;
  o.ShowDeltaTime = ::ShowDeltaTime;
  o.ShowCumTime = ::ShowCumTime;
  o.ShowCumBytesTogether = ::ShowCumBytesTogether;
  o.ShowCumBytesSeparate = ::ShowCumBytesSeparate;
  o.TickMs = ::TickMs;
  o.BytesPerPixel = std::clamp(BytesPerPixelFor(LengthPosition), 5, 14);
  o.MediaType = ::MediaType;
  o.TraceType = ::TraceType;
  o.Rules = TCheckRules::Current();
  return o;
}

TColumnLayout ComputeColumns(const TTimelineOptions& o, const TTextMeasure& m) {
  TColumnLayout c;
  auto add = [&](TColumn col, const char* sample, const char* caption) {
    c.Template += sample;
    c.Sections.push_back({col, caption, m.TextWidth(sample), m.TextWidth(c.Template)});
  };
  if (o.ShowPacketNumber) add(colPacket, "00000001", "Packet");
  if (o.ShowPacketSize) add(colSize, " 00002", "Size");
  if (o.ShowDeltaTime) add(colDelta, " 0,000.000003", "dTime");
  if (o.ShowCumTime) add(colCumTime, " 00,000.000004", "cTime");
  if (o.ShowCumBytesTogether) add(colCumBytes, " 000000005", "cBytes");
  if (o.ShowCumBytesSeparate) {
    add(colSendBytes, " 000000006", "sBytes");
    add(colRecvBytes, " 000000007", "rBytes");
  }
  c.AxisX = (c.Template.empty() ? 0 : m.TextWidth(c.Template)) - 1;
  return c;
}

std::vector<std::pair<TColumn, std::string>> RowCells(const TTimelineRow& row, const TColumnLayout& columns) {
  std::vector<std::pair<TColumn, std::string>> cells;
  if (row.Kind == rkPlaceholder) return cells;
  for (const TColumnSection& s : columns.Sections) {
    switch (s.Column) {
      case colPacket: cells.emplace_back(s.Column, std::to_string(row.FrameNo)); break;
      case colSize: cells.emplace_back(s.Column, std::to_string(row.Length)); break;
      case colDelta: cells.emplace_back(s.Column, FormatFixed(row.DeltaSecs, 6)); break;
      case colCumTime: cells.emplace_back(s.Column, FormatFixed(row.CumSecs, 6)); break;
      case colCumBytes: cells.emplace_back(s.Column, std::to_string(row.CumBytes)); break;
      case colSendBytes:
        if (row.Forward) cells.emplace_back(s.Column, std::to_string(row.CumSendBytes));
        break;
      case colRecvBytes:
        if (!row.Forward) cells.emplace_back(s.Column, std::to_string(row.CumReceiveBytes));
        break;
    }
  }
  return cells;
}

namespace {

constexpr uint16_t tfFin = 1, tfSyn = 2, tfRst = 4, tfPsh = 8, tfUrg = 0x20;

std::string U32(uint32_t v) { return std::to_string(v); }

// A chain's packets in order; a damaged chain (a cycle) ends after as many
// steps as the list holds.
void CollectChain(int32_t conv, bool forward, std::vector<TMergedFrame>& out) {
  const TTransHead* head = ObjectList.TransHeads.Find(conv);
  if (!head) return;
  const int32_t limit = PacketList.Count();
  int32_t i = head->FFirstPacket;
  for (int32_t steps = 0; PacketList.Has(i) && steps < limit; ++steps) {
    out.push_back({i, forward});
    i = PacketList[i].FNext;
  }
}

// Frame number -> dotted address of the station that sent the ICMP message,
// from the ICMP conversations of the trace. Built when a pass first meets
// an error record.
std::unordered_map<int32_t, std::string> IcmpSenders() {
  std::unordered_map<int32_t, std::string> senders;
  const int32_t peerLimit = ObjectList.NetPeers.Count();
  const int32_t transLimit = ObjectList.TransHeads.Count();
  const int32_t packetLimit = PacketList.Count();
  NetTree.InOrder([&](const TNetStationNode& node) {
    if (node.Family != pfIp) return;
    const std::string address = IpToText(node.Address.Data(), false);
    int32_t p = node.FirstPeer;
    for (int32_t ps = 0; ObjectList.NetPeers.Has(p) && ps < peerLimit; ++ps) {
      const TNetPeer& peer = ObjectList.NetPeers[p];
      int32_t t = peer.FFirstTrans;
      for (int32_t ts = 0; ObjectList.TransHeads.Has(t) && ts < transLimit; ++ts) {
        const TTransHead& h = ObjectList.TransHeads[t];
        if (h.FProtocol == pcIcmp) {
          int32_t k = h.FFirstPacket;
          for (int32_t ks = 0; PacketList.Has(k) && ks < packetLimit; ++ks) {
            const TPacket& pk = PacketList[k];
            if ((pk.FFlags & pkIcmpError) == 0) senders.emplace(pk.FFrameNo, address);
            k = pk.FNext;
          }
        }
        t = h.FNext;
      }
      p = peer.FNext;
    }
  });
  return senders;
}

}  // namespace

std::vector<TMergedFrame> MergeDirections(int32_t fwdConv, int32_t revConv) {
  std::vector<TMergedFrame> frames;
  CollectChain(fwdConv, true, frames);
  if (revConv != NoLink && revConv != fwdConv) CollectChain(revConv, false, frames);
  // Chains hold inserted records out of frame order; sorting by frame number
  // puts each where it happened. Stable, so placeholders stay before the
  // frame they stand in front of.
  std::stable_sort(frames.begin(), frames.end(), [](const TMergedFrame& a, const TMergedFrame& b) {
    const int32_t na = PacketList[a.Packet].FFrameNo, nb = PacketList[b.Packet].FFrameNo;
    if (na != nb) return na < nb;
    return a.Forward && !b.Forward;
  });
  return frames;
}

std::string DecodeLine(const TPacket& p, uint8_t family, uint8_t convType, int32_t ackedPacket,
                       const std::string& icmpSender) {
  if (IsPlaceholder(p.FFlags))
    return std::string("POSSIBLE MISSING OR FILTERED ") + ProtocolName(convType) + " PACKET(S)";
  std::string s;
  const bool spx = convType == pcSpx || convType == pcSpxII;
  if (convType != pcTcp && convType != pcNetBios) {
    if (p.FFlags & pkRequest) s += spx ? "Data; " : "Cmd; ";
    if (p.FFlags & pkReply) s += spx ? "Ack; " : "Rep; ";
  }
  if (family == pfIp) {
    s += p.FFragOffset > 0 ? "IP Frag Len=" : "IP Len=";
    s += std::to_string(p.FNetLength) + " TTL=" + std::to_string(p.FHops) + "; ";
  } else if (family == pfIpx) {
    s += "IPX Len=" + std::to_string(p.FNetLength) + " Hops=" + std::to_string(p.FHops) + "; ";
  }
  if (p.FFlags & pkIcmpError) return s + "ICMP from " + icmpSender;
  const int64_t payload = int64_t(p.FNetLength) - p.FNetHdrLen - p.FTransHdrLen;
  const uint16_t f = p.FTcpFlags;
  switch (convType) {
    case pcUdp: s += "UDP Len=" + std::to_string(payload) + "; "; break;
    case pcTcp:
      s += "TCP ";
      if (payload > 0) {
        if (f & tfFin) s += "FIN ";
        if (f & tfRst) s += "RST ";
        if (f & tfPsh) s += "PSH ";
        if (f & tfUrg) s += "URG ";
        s += "Seq=" + U32(p.FSeq) + " Len=" + std::to_string(payload) + " Win=" + std::to_string(p.FWindow) + " ";
      } else if ((f & (tfFin | tfSyn | tfRst | tfPsh | tfUrg)) == 0) {
        s += "Ack=" + U32(p.FAck) + " ";
        if (const TPacket* acked = PacketList.Find(ackedPacket))
          s += "(Pkt " + std::to_string(acked->FFrameNo) + ") ";
        s += "Seq=" + U32(p.FSeq) + " Win=" + std::to_string(p.FWindow) + "; ";
      } else {
        if (f & tfFin) s += "FIN ";
        if (f & tfSyn) {
          s += "SYN ";
          if (p.FMss != 0) s += "(MSS=" + std::to_string(p.FMss) + ") ";
        }
        if (f & tfRst) s += "RST ";
        if (f & tfPsh) s += "PSH ";
        if (f & tfUrg) s += "URG ";
        s += "Win=" + std::to_string(p.FWindow) + "; ";
      }
      break;
    case pcNcp: s += "NCP Seq=" + U32(p.FSeq) + " "; break;
    case pcSpx:
    case pcSpxII:
    case pcNetBios:
      s += convType == pcSpx ? "SPX" : convType == pcSpxII ? "SPXII" : "NetBIOS";
      s += (p.FFlags & pkRequest) ? " Seq=" + U32(p.FSeq) + " " : " Ack=" + U32(p.FAck) + " ";
      break;
    case pcPBurst:
      s += "PBurst";
      s += (p.FFlags & pkRequest) ? " Ack=" + U32(p.FSeq) + " " : " Seq=" + U32(p.FAck) + " ";
      break;
    default: break;
  }
  return s;
}

namespace {

// The walk's state: one instance per pass.
class TWalker {
 public:
  TWalker(const TTimelineInput& in, TTimelineLayout& out) : In(in), Out(out), M(*in.Measure) {}

  void Run();

 private:
  const TTimelineInput& In;
  TTimelineLayout& Out;
  const TTextMeasure& M;
  int64_t CurY = 0;
  int32_t Page = 1;
  int LabelHeight = 0;
  bool Paged() const { return In.PageHeight > 0; }
  int64_t StartY() const { return (Out.RowHeight + 2) / 2; }

  // On a page: a y beyond the page's foot starts the next page, whose axis
  // ends where the row would have begun. True when a break happened.
  bool PageBreakAt(int64_t y, int margin) {
    if (!Paged() || y <= In.PageHeight - 2 * int64_t(margin)) return false;
    NextPage(y - margin);
    return true;
  }
  void NextPage(int64_t axisDepth) {
    Out.PageAxisDepth.push_back(axisDepth);
    ++Page;
    CurY = StartY();
    PumpEvents();
  }
  // Where a gap that crossed the page foot goes on: low enough that a tick
  // label above its tick stays on the page.
  int64_t ResumeY() const { return std::max<int64_t>(StartY(), LabelHeight); }
  void Gap(double dt);
  void FitLabels(size_t firstLabel, size_t firstBreak, const TTimelineRow* prev, const TTimelineRow& next);
};

// Rows are drawn over the gaps, each with a white band that would clear
// whatever part of a label reaches into it. So a label of a gap is kept
// whole between the bands of the rows around the gap, moving no further
// than that (a break's dotted line keeps ending where its label begins);
// one that the gap cannot hold whole is left out.
void TWalker::FitLabels(size_t firstLabel, size_t firstBreak, const TTimelineRow* prev, const TTimelineRow& next) {
  const int half = Out.HalfRow;
  // A gap has at most one break, and its label is the gap's last.
  const size_t breakLabel = Out.Breaks.size() > firstBreak ? Out.Labels.size() - 1 : SIZE_MAX;
  size_t keep = firstLabel;
  for (size_t i = firstLabel; i < Out.Labels.size(); ++i) {
    TTimelineText& label = Out.Labels[i];
    // Without a row above it on its page, a label goes no higher than the page top.
    const int64_t highest = prev && prev->Page == label.Page ? prev->Y + half + 2 : Paged() ? 0 : INT64_MIN;
    const int64_t lowest = label.Page == next.Page ? next.Y - half - 1 - M.TextHeight(label.Text) : INT64_MAX;
    if (highest > lowest) continue;
    const int64_t top = std::clamp(label.Top, highest, lowest);
    if (i == breakLabel) Out.Breaks.back().Y1 += top - label.Top;
    label.Top = top;
    if (keep != i) Out.Labels[keep] = std::move(label);
    ++keep;
  }
  Out.Labels.resize(keep);
}

void TWalker::Gap(double dt) {
  const TTimelineOptions& o = In.Options;
  const int64_t y0 = CurY;
  const int row = Out.RowHeight, half = Out.HalfRow;
  if (o.TickMs == 0) {
    CurY += row + 1;
    return;
  }
  const int64_t n = RoundHalfEven(dt / (double(o.TickMs) * 500.0));
  if (n <= 1) {
    CurY += row + 1;
    return;
  }
  int64_t end = y0 + row + 1 + n;
  const int64_t gapMs = RoundHalfEven(dt / 1000.0);
  const int axis = Out.Columns.AxisX;
  int64_t tick = 0, label = 0;
  // Pixels from just below the previous row to the top of this one; every
  // second pixel a tick. A gap that reaches a page's foot goes on at the top
  // of the next page, so its ticks, labels and break are all printed.
  for (int64_t y = y0 + half + 1, k = 1; y <= end - half; ++y, ++k) {
    if (k % 2 != 0) continue;
    ++tick;
    if (Paged() && y > In.PageHeight) {
      NextPage(In.PageHeight);
      const int64_t shift = y - ResumeY();
      y -= shift;
      end -= shift;
    }
    Out.Ticks.push_back({y, Page, tick % 5 == 0});
    if (tick % 10 == 0) {
      label += 10 * int64_t(o.TickMs);
      Out.Labels.push_back({y - LabelHeight + 3, Page, axis + 16, std::to_string(label) + " ms"});
    }
    if (tick == 90 && gapMs > int64_t(o.TickMs) * 110) {
      // Long gaps: 90 ticks, then a fixed break with the gap's length. The
      // break and its label stay together, on the next page when this one
      // has no room for them.
      if (Paged() && y + 22 + LabelHeight > In.PageHeight) {
        NextPage(In.PageHeight);
        y = ResumeY() - 5;
      }
      Out.Breaks.push_back({y + 5, y + 25, Page, axis + 24});
      const int64_t labelY = y + 22;
      Out.Labels.push_back({labelY, Page, axis + 16, std::to_string(gapMs) + " ms"});
      CurY = labelY + row + 5;
      return;
    }
  }
  CurY = end;
}

void TWalker::Run() {
  const TTimelineSelection& sel = In.Selection;
  const TTimelineOptions& o = In.Options;
  // Odd so the arrow has a centre row; rounded up, not down, because the
  // next row's band starts RowHeight below this text's top and would clear
  // the last row of its descenders.
  int rowHeight = M.TextHeight("gM");
  if (rowHeight % 2 == 0) ++rowHeight;
  Out.RowHeight = std::max(rowHeight, 1);
  Out.HalfRow = Out.RowHeight / 2;
  LabelHeight = M.TextHeight("100");
  if (LabelHeight % 2 != 0) ++LabelHeight;
  Out.Columns = ComputeColumns(o, M);
  CurY = StartY();

  const TTransHead* fwd = ObjectList.TransHeads.Find(sel.FwdConv);
  if (!fwd || !sel.Source) {
    Out.EndY = CurY;
    return;
  }
  const TTransHead* rev = ObjectList.TransHeads.Find(sel.RevConv);
  TCheckContext ctx;
  ctx.Packets = &PacketList;
  ctx.Family = sel.Source->Family;
  ctx.ConvType = fwd->FProtocol;
  ctx.MediaType = o.MediaType;
  ctx.TraceType = o.TraceType;
  ctx.FwdMaxWindow = fwd->FMaxWindow;
  ctx.RevMaxWindow = rev ? rev->FMaxWindow : fwd->FMaxWindow;
  ctx.Rules = o.Rules;

  const std::vector<TMergedFrame> frames = MergeDirections(sel.FwdConv, rev ? sel.RevConv : NoLink);
  Out.Rows.reserve(frames.size());
  bool havePrev = false, anyPassed = false;
  int32_t prevPacket = NoLink;
  double prevTime = 0, cumTime = 0;
  int64_t cumBytes = 0, cumSend = 0, cumRecv = 0;
  bool sendersBuilt = false;
  std::unordered_map<int32_t, std::string> senders;
  TFrameChecks checks;
  const int32_t bpp = std::max(o.BytesPerPixel, 1);

  for (const TMergedFrame& mf : frames) {
    PumpEvents();
    const TPacket& p = PacketList[mf.Packet];
    if (!havePrev) {
      prevPacket = mf.Packet;
      havePrev = true;
    }
    const bool icmpRecord = (p.FFlags & pkIcmpError) != 0;
    const double t = p.FTime;
    if ((icmpRecord && !o.Rules.ICMP) || t < prevTime || p.FFrameNo < sel.RangeFirst || p.FFrameNo > sel.RangeLast)
      continue;
    const size_t firstLabel = Out.Labels.size(), firstBreak = Out.Breaks.size();
    if (anyPassed) Gap(t - prevTime);
    anyPassed = true;
    prevTime = t;

    TTimelineRow row;
    row.Packet = mf.Packet;
    row.FrameNo = p.FFrameNo;
    row.Length = p.FLength;
    row.ArrowLength = (int32_t(p.FLength) + bpp) / bpp;
    bool forward = mf.Forward;
    const bool placeholder = IsPlaceholder(p.FFlags);
    row.Kind = placeholder ? rkPlaceholder : icmpRecord ? rkIcmpRecord : rkFrame;
    checks.Texts.clear();
    checks.AckedPacket = NoLink;
    if (!placeholder) {
      CheckFrame(p, mf.Packet, forward, ctx, Out.Counts, checks);
      forward = checks.Forward;
    }
    row.Forward = forward;
    if (!checks.Texts.empty()) {
      Out.CommentTotal += int64_t(checks.Texts.size());
      row.Diagnostics = JoinDiagnostics(checks.Texts);
      if (!Paged()) Out.Diagnostics.push_back({"Pkt #" + std::to_string(p.FFrameNo) + " " + row.Diagnostics, CurY});
    }
    cumBytes += p.FLength;
    (forward ? cumSend : cumRecv) += p.FLength;
    const double prevT = PacketList[prevPacket].FTime;
    cumTime += (t - prevT) / 1000000.0;
    row.DeltaSecs = (t - prevT) / 1000000.0;
    row.CumSecs = cumTime;
    row.CumBytes = cumBytes;
    row.CumSendBytes = cumSend;
    row.CumReceiveBytes = cumRecv;

    std::string sender;
    if (icmpRecord) {
      if (!sendersBuilt) {
        senders = IcmpSenders();
        sendersBuilt = true;
      }
      const auto it = senders.find(p.FFrameNo);
      if (it != senders.end()) sender = it->second;
    }
    std::string decode = DecodeLine(p, ctx.Family, ctx.ConvType, checks.AckedPacket, sender);
    const size_t len = decode.size();
    if (!checks.Texts.empty()) {
      if (len > 1 && decode[len - 2] != ';') decode += "; ";
    } else if (len > 1 && decode[len - 2] == ';') {
      decode.erase(len - 2);
    }
    row.Decode = std::move(decode);

    PageBreakAt(CurY, Out.HalfRow);
    row.Y = CurY;
    row.Page = Page;
    FitLabels(firstLabel, firstBreak, Out.Rows.empty() ? nullptr : &Out.Rows.back(), row);
    Out.Rows.push_back(std::move(row));
    (forward ? ctx.LastFwd : ctx.LastRev) = mf.Packet;
    prevPacket = mf.Packet;
  }
  Out.EndY = CurY;
  if (Paged()) {
    Out.PageCount = Page;
    // The last page's axis reaches down to its last row.
    Out.PageAxisDepth.push_back(Out.Rows.empty() || Out.Rows.back().Page != Page
                                    ? 0
                                    : Out.Rows.back().Y + Out.HalfRow);
  }
}

}  // namespace

TTimelineLayout BuildTimelineLayout(const TTimelineInput& input) {
  TTimelineLayout layout;
  if (!input.Measure) return layout;
  // The walk hands events on; nothing may free the records meanwhile.
  const TBusyGuard busy;
  TWalker(input, layout).Run();
  return layout;
}

size_t FirstRowAt(const std::vector<TTimelineRow>& rows, int64_t y, int halfRow) {
  return size_t(std::partition_point(rows.begin(), rows.end(),
                                     [&](const TTimelineRow& r) { return r.Y + halfRow + 2 < y; }) -
                rows.begin());
}

int64_t ScrollMaximum(int64_t endY, int64_t viewHeight) {
  if (viewHeight >= endY + 6) return 0;
  return std::clamp<int64_t>(endY - viewHeight + 8, 0, INT32_MAX);
}

uint16_t TickIntervalFor(int position) {
  if (position <= 0) return 0;
  uint16_t ms = 1;
  for (int i = 1; i < std::min(position, 4); ++i) ms = uint16_t(ms * 10);
  return ms;
}

std::string TickIntervalText(uint16_t tickMs) {
  if (tickMs == 0) return "Disabled";
  if (tickMs == 1) return "1 millisecond";
  return std::to_string(tickMs) + " milliseconds";
}

const std::array<TDisplayOptionItem, 6> DisplayOptionItems{{
    {"Cumulative Bytes (separate)", &ShowCumBytesSeparate},
    {"Cumulative Bytes (together)", &ShowCumBytesTogether},
    {"Cumulative Time", &ShowCumTime},
    {"Delta Time", &ShowDeltaTime},
    {"Packet Number", &ShowPacketNumber},
    {"Packet Size", &ShowPacketSize},
}};
