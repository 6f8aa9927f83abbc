import type { HeldRemoval, LibrarySpace, Room } from '../bridge';
import { countText } from '../rules/count_text';
import { spaceText } from '../rules/space_text';

export const kChooseAnotherFolder = 'Choose another folder';
export const kKeepFewerPacks = 'Keep fewer packs';
export const kRemoveDeparted = 'Remove';
export const kKeepDeparted = 'Keep';

/** "4.2 GB on this computer · 120.0 GB free". */
export function spaceLine(space: Pick<LibrarySpace, 'usedBytes' | 'freeBytes'>): string {
  return `${spaceText(space.usedBytes)} on this computer · ${spaceText(space.freeBytes)} free`;
}

/** "The library needs 12.4 GB more; 3.1 GB is free on this disk." */
export function roomLine(room: Room): string {
  return `The library needs ${spaceText(room.neededBytes)} more; ${spaceText(room.freeBytes)} is free on this disk.`;
}

/** "The library lists 3,000 fewer sounds (3.1 GB). Remove them from this computer?" */
export function heldQuestion(held: HeldRemoval): string {
  const sounds = held.files === 1 ? 'sound' : 'sounds';
  return `The library lists ${countText(held.files)} fewer ${sounds} (${spaceText(held.bytes)}). Remove them from this computer?`;
}

export function SpaceLine({ space }: { space: LibrarySpace }) {
  return <p class="space-line muted small">{spaceLine(space)}</p>;
}

interface RoomProps {
  room: Room;
  onChooseFolder: () => void;
  onKeepFewer: () => void;
}

/** After a run that left files out for lack of space: the figures and the two ways out. */
export function RoomBanner({ room, onChooseFolder, onKeepFewer }: RoomProps) {
  const act = (then: () => void) => (e: Event) => {
    e.preventDefault();
    then();
  };
  return (
    <div class="notice small space-notice room-banner" role="alert">
      <p>{roomLine(room)}</p>
      <span class="notice-actions">
        <a href="#" onClick={act(onChooseFolder)}>
          {kChooseAnotherFolder}
        </a>
        <a href="#" onClick={act(onKeepFewer)}>
          {kKeepFewerPacks}
        </a>
      </span>
    </div>
  );
}

interface HeldProps {
  held: HeldRemoval;
  busy: boolean;
  onRemove: () => void;
  onKeep: () => void;
}

/** Sounds that left the library stay until the user says they may go. */
export function HeldQuestion({ held, busy, onRemove, onKeep }: HeldProps) {
  return (
    <div class="notice small space-notice held-question" role="alertdialog" aria-label={heldQuestion(held)}>
      <p>{heldQuestion(held)}</p>
      <span class="notice-actions">
        <button class="primary" type="button" disabled={busy} onClick={onRemove}>
          {kRemoveDeparted}
        </button>
        <button class="secondary" type="button" onClick={onKeep}>
          {kKeepDeparted}
        </button>
      </span>
    </div>
  );
}
