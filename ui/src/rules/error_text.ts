export const kSomethingWentWrong = 'Something went wrong.';

/** What the user reads for a rejected command: the core's own text, or a generic line for anything else. */
export function errorText(reason: unknown): string {
  return typeof reason === 'string' ? reason : kSomethingWentWrong;
}

/** The core says "signed out" in every text that means the session is gone. */
export function isSignedOutText(text: string): boolean {
  return text.includes('signed out');
}
