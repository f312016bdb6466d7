"""The comparison table as a picture: one group of bars per row, one bar per
server, each bar the server's figure against the best peer's, turned so that
longer is always better (for CPU and memory, best ÷ server). The 1.00 line is
the best peer."""
import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402


def against_best(vals, top, higher):
    """Each server's figure ÷ the best peer's (best ÷ figure when lower is better)."""
    out = {}
    for server, v in vals.items():
        if v is None or top is None or v <= 0 or top <= 0:
            out[server] = None
        else:
            out[server] = v / top if higher else top / v
    return out


def draw(path, rows, servers, ours):
    """rows: [(label, {server: ratio or None})], drawn top to bottom."""
    height = 0.8 / len(servers)
    fig, ax = plt.subplots(figsize=(10, 0.17 * len(rows) * len(servers) + 1.4))
    colours = plt.get_cmap("tab10")
    for i, server in enumerate(servers):
        ys, widths = [], []
        for r, (_, ratios) in enumerate(rows):
            if ratios.get(server) is not None:
                ys.append(len(rows) - 1 - r + 0.4 - (i + 0.5) * height)
                widths.append(ratios[server])
        ax.barh(ys, widths, height=height * 0.9, label=server,
                color=colours(i), edgecolor="black" if server == ours else "none",
                linewidth=1.2 if server == ours else 0)
    ax.axvline(1.0, color="black", linestyle="--", linewidth=1)
    ax.text(1.0, len(rows) - 0.55, " 1.00 = best peer", fontsize=8, va="bottom")
    ax.set_yticks(range(len(rows)))
    ax.set_yticklabels([label for label, _ in reversed(rows)], fontsize=8)
    ax.set_xlabel("against the best peer (longer is better; CPU and memory as best ÷ server)")
    ax.set_ylim(-0.6, len(rows) - 0.2)
    ax.legend(fontsize=8, loc="lower center", bbox_to_anchor=(0.5, 1.0), ncol=len(servers),
              frameon=False)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
